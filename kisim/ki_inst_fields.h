// The fields of an instruction word, as decode splits it.
//
// Everything here is a function of the word alone, except the vector register
// numbers of bytes 0xFF, which name the register in VIXR (vixr_regs says
// which). The fields are kept
// as one small block so that a decoded word can be remembered and put back
// with a few wide copies (ki_inst_decode_cache.h). All but the word and d fit
// in a byte; a use widens them as any unsigned char.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kisim/ki_types.h"

struct inst_fields_t {
    data_t word = 0;     // the instruction word
    data_t d = 0;        // bits 31..0
    uint8_t op = 0;      // bits 63..56
    uint8_t x = 0;       // bits 55..48
    uint8_t y = 0;       // bits 47..40
    uint8_t z = 0;       // bits 39..32
    uint8_t sx = 0;      // x & 63: destination (source of a store)
    uint8_t sy = 0;      // y & 127: register number or 7-bit immediate
    uint8_t sz = 0;      // z & 127: register number or M-immediate
    uint8_t cx = 0;      // x bit 7
    uint8_t cy = 0;      // y bit 7: y names a register
    uint8_t cz = 0;      // z bit 7: z names a register
    uint8_t cx2 = 0;     // x bit 6
    uint8_t cs = 0;      // x bit 5
    uint8_t cs2 = 0;     // x bit 4
    uint8_t bcf = 0;     // x & 15: branch condition
    uint8_t vm = 0;      // x & 15: mask register
    uint8_t rz = 0;      // z & 15: rounding field
    uint8_t z0 = 0;      // z bit 0
    uint8_t ycp = 0;     // z bit 6
    uint8_t vx = 0;      // vector register numbers from the bytes of d,
    uint8_t vy = 0;      //   0xFF meaning the one in VIXR
    uint8_t vz = 0;
    uint8_t vw = 0;
    uint8_t sd = 0;      // d & 63
    uint8_t pk = 0;      // d bit 0
    uint8_t d2 = 0;      // d & 2
    uint8_t cw = 0;      // d bit 7
    uint8_t cw2 = 0;     // d bit 6
    uint8_t cfw = 0;     // d & 15
    uint8_t vlfa = 0;    // d bit 8
    uint8_t vixr_regs = 0;   // bits 3..0: vx, vy, vz, vw name the one in VIXR
    // Fills the block to whole words, so that a copy of it is three 16-byte
    // moves without overlap.
    uint8_t spare[2] = {};
};
static_assert(sizeof(inst_fields_t) == 48);

// Copies an object of whole words with one 8-byte move per word. The step
// reads single fields of a copy right after writing it, and a processor may
// not forward a narrow read from part of a wide vector store: the read then
// waits until the store is done. The empty asm keeps each word in a general
// register, so that the compiler does not merge the moves again.
template <typename T>
inline void copy_by_words(T& to, const T& from)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 8 == 0);
    auto* d = reinterpret_cast<unsigned char*>(&to);
    const auto* s = reinterpret_cast<const unsigned char*>(&from);
#pragma GCC unroll 8
    for (unsigned i = 0; i < sizeof(T); i += 8) {
        uint64_t w;
        std::memcpy(&w, s + i, 8);
        asm("" : "+r"(w));
        std::memcpy(d + i, &w, 8);
    }
}
