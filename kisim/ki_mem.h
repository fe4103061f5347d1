// Card memory: a sparse, little-endian byte store of 64 KiB pages.
//
// Pages exist only once written; a byte never written reads 0x01. The page
// table spans the first 128 GiB of the 48-bit physical space. An optional
// permitted region and the card's memory limit (a field of the Node) bound
// every access.
//
// Locking: stores and page creation are serialised by the Memory mutex, which
// the atomic instructions hold across their read and write (flag 4). Loads do
// not take it: a page, once published, stays at its address until the Memory
// is deleted, and every byte is accessed as an atomic, so a load sees either
// the old or the new value of a concurrent store and never a torn one. An
// aligned 2-, 4- or 8-byte access is one such atomic.
#pragma once

#include <bit>
#include <cstddef>
#include <mutex>
#include <vector>

#include "kisim/ki_exception.h"
#include "kisim/ki_types.h"

static_assert(std::endian::native == std::endian::little,
              "card memory and the register records are stored in host order");

class Core;
class Node;

// Number of page-table entries: the table covers addresses below 128 GiB.
constexpr std::size_t MEM_PAGE_COUNT = 0x200000;
constexpr unsigned long long MEM_TABLE_SPAN = MEM_PAGE_COUNT * PAGE_SIZE;

// Value of a byte that was never written.
constexpr unsigned char MEM_FILL_BYTE = 0x01;

// Region bounds meaning "no region: every address permitted".
constexpr unsigned long long MEM_NO_REGION = 0xFFFF000000000000ull;

// Access flags of Memory::read and Memory::write (bit 0 has no meaning).
constexpr int MEM_DIRECT = 0;    // addr is a card address, used as it is
constexpr int MEM_PCIATB = 2;    // addr is a BAR01 offset, translated by the PCIATB
constexpr int MEM_LOCKED = 4;    // the caller holds the Memory mutex
constexpr int MEM_ATB = 8;       // addr is a core logical address, translated by the ATB

struct Page {
    alignas(8) unsigned char data[PAGE_SIZE];

    Page();
};

class Memory {
public:
    unsigned long long region_start = MEM_NO_REGION;
    unsigned long long region_end = MEM_NO_REGION;   // inclusive
    Node* node;                                       // owner: memory limit, PCIATB
    std::mutex mutex;
    // MEM_PAGE_COUNT entries, null until the page is first written. Entries
    // are read and published atomically.
    Page** pages;
    // Numbers of the pages that exist, in order of creation (guarded by mutex).
    std::vector<unsigned> page_list;

    explicit Memory(Node* owner);
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // Sets the region to [start, start + size - 1] and the card's memory
    // limit to start + size (saturating). Allocates nothing; returns 0.
    int allocate_fixed_mem(unsigned long long start, unsigned long long size);

    // 1 when there is no region or addr lies inside it, else 0 (and a log line).
    int check_permission(unsigned long long addr);

    // The card's memory limit: card addresses from here on lie beyond the
    // card (none for a memory without a card).
    unsigned long long card_limit() const;
    // Where the bytes an access may touch end: the card's memory limit or
    // the end of the page table, whichever comes first.
    unsigned long long access_limit() const;

    // Stores the low size (1..8) bytes of value at addr, least significant
    // first. Aligned 2-, 4- and 8-byte stores are one access; others go byte
    // by byte, each translated and checked on its own, and the results are
    // ORed. Returns the exception word; a refused byte stores nothing.
    exe_except_t write(unsigned long long addr, unsigned long long value, unsigned size, int flags,
                       enum_page_size_t* ps, Core* core, Node* node);

    // Reads size (1..8) bytes at addr into *out, zero-extended, with the same
    // splitting. A byte whose access raised an exception reads 0.
    exe_except_t read(unsigned long long addr, unsigned long long* out, unsigned size, int flags,
                      enum_page_size_t* ps, Core* core, Node* node);

    // Stores the n bytes at bytes to the card address addr (untranslated) as
    // write would store them in pieces of 8 from addr on, the last one
    // shorter, and returns the ORed exception words. Takes the mutex once.
    exe_except_t write_bytes(unsigned long long addr, const unsigned char* bytes, std::size_t n);

    // One access whose bytes lie in one page.
    exe_except_t do_write(unsigned long long addr, unsigned long long value, unsigned size,
                          int flags, enum_page_size_t* ps, Core* core, Node* node);
    exe_except_t do_read(unsigned long long addr, unsigned long long* out, unsigned size, int flags,
                         enum_page_size_t* ps, Core* core, Node* node);

    std::mutex& get_mutex() { return mutex; }

    // The page holding page number n, or null when it was never written.
    Page* page(std::size_t n) const;

    // The number of bytes from the card address addr on, at most max_len and
    // all in addr's page, that an untranslated access reaches without an
    // exception; 0 when addr itself is refused. Logs nothing: the DMA
    // engines ask before they move a run and leave refused units to read
    // and write, which report them.
    std::size_t plain_stretch(unsigned long long addr, std::size_t max_len) const;

    // The page of page number n, made when it does not exist yet. The caller
    // holds the mutex.
    Page* page_for_write(std::size_t n);

    // Deletes every page, so that the memory reads as never written, as a
    // new one does; the region and the limit are kept. Only for a memory no
    // other thread reaches (a card model made ready for another test).
    void clear_pages();

private:
    exe_except_t translate(unsigned long long* addr, bool is_write, int flags,
                           enum_page_size_t* ps, Core* core, Node* node);
    bool accessible(unsigned long long addr, unsigned size);
};
