// Element accesses of the vector memory instructions: translation through the
// core's ATB with the last translated page remembered, card-memory loads and
// stores at the translated address, and the page-size rule.
//
// One vec_access_t lives for one instruction. While an instruction runs, its
// core's mutex is held, so the ATB and the memory limit cannot change under
// it; a page translated once therefore translates every later address of
// that page to the same card page with the same faults. Only pages with a
// valid entry are remembered; a missing directory or an invalid entry goes
// through Core::addressTranslation every time.
//
// load and store give exactly what Core::load and Core::store give for an
// aligned access of 2, 4 or 8 bytes: the translation's faults refuse the
// access, otherwise the card memory's own checks (region, memory limit) apply.
// Other accesses go through Core::load and Core::store unchanged. An access
// that the remembered page translates without fault, into a card page that
// exists, inside the region and below the limit, touches the page's bytes
// directly, as the card memory would (one atomic of the access's width); a
// direct store needs the memory mutex held by the caller.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "kisim/ki_atb.h"
#include "kisim/ki_core.h"
#include "kisim/ki_exception.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_types.h"

#if defined(__SANITIZE_THREAD__)
constexpr bool VEC_WORDS_ONE_BY_ONE = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool VEC_WORDS_ONE_BY_ONE = true;
#else
constexpr bool VEC_WORDS_ONE_BY_ONE = false;
#endif
#else
constexpr bool VEC_WORDS_ONE_BY_ONE = false;
#endif

// Faults that do not keep an element out of the page-size rule.
constexpr exe_except_t VEC_PAGE_RULE_IGNORES = EXC_ILSP | EXC_ILSA_OVERCAP;

// The page-size rule: the first element that takes part fixes the page size
// (while it is still PAGE_SIZE_NONE); a later one on a page of another known
// size is a change.
class vec_page_rule_t {
public:
    // True when an element on a page of size ps is a change.
    bool changes(enum_page_size_t ps)
    {
        if (first_ == PAGE_SIZE_NONE)
            first_ = ps;
        return ps != PAGE_SIZE_NONE && ps != first_;
    }

private:
    enum_page_size_t first_ = PAGE_SIZE_NONE;
};

class vec_access_t {
public:
    explicit vec_access_t(Core* core)
        : core_(core), mem_(*core->mem), limit_(mem_.card_limit()),
          direct_limit_(std::min(limit_, MEM_TABLE_SPAN)),
          region_(mem_.region_start != MEM_NO_REGION)
    {
    }

    // As Core::addressTranslation.
    data_t translate(data_t va, bool is_write, exe_except_t* exc, enum_page_size_t* ps)
    {
        if ((va >> shift_) != page_ || !valid_)
            return translate_slow(va, is_write, exc, ps);
        *ps = ps_;
        const data_t pa = frame_ | (va & offset_mask_);
        if (is_write && write_protected_)
            *exc |= EXC_ILSP;
        if (pa >= limit_)
            *exc |= EXC_ILSA_OVERCAP;
        return pa;
    }

    // The fast forms of load and store: false, having done nothing, unless
    // the access can touch the page's bytes directly (then its page size is
    // page_size()).
    bool try_load(data_t va, unsigned size, data_t& out)
    {
        const unsigned char* p = direct(va, size, false);
        if (!p)
            return false;
        out = load_bytes(p, size);
        return true;
    }

    bool try_store_held(data_t va, data_t v, unsigned size)
    {
        unsigned char* p = direct(va, size, true);
        if (!p)
            return false;
        store_bytes(p, v, size);
        return true;
    }

    enum_page_size_t page_size() const { return ps_; }

    // A run of up to max accesses of size bytes at va, va + stride, ...
    // (va and stride multiples of size) that all lie in one card page and
    // could each be made directly: their count (0 when the first cannot),
    // and in *first the bytes of the first.
    unsigned direct_run(data_t va, data_t stride, unsigned size, unsigned max, bool is_write,
                        unsigned char** first)
    {
        // A run usually starts on a page not yet looked up.
        if ((va >> shift_) != page_ || !valid_)
            remember(va);
        unsigned char* p = direct(va, size, is_write);
        if (!p)
            return 0;
        const data_t off = (frame_ | (va & offset_mask_)) & (PAGE_SIZE - 1);
        const int64_t step = int64_t(stride);
        data_t fit = max;
        if (step == int64_t(size))   // side by side: no division by a stride
            fit = (PAGE_SIZE - size - off) / size + 1;
        else if (step > 0)
            fit = (PAGE_SIZE - size - off) / data_t(step) + 1;
        else if (step < 0)
            fit = off / data_t(-step) + 1;
        unsigned n = unsigned(fit < max ? fit : max);
        // The card page lies in one ATB page; the limit and the region may
        // cut it.
        const data_t pa = frame_ | (va & offset_mask_);
        const data_t low = step < 0 ? pa - (n - 1) * data_t(-step) : pa;
        const data_t high = (step > 0 ? pa + (n - 1) * data_t(step) : pa) + size - 1;
        if (high >= limit_ || high >= direct_limit_ ||
            (region_ && (low < mem_.region_start || high > mem_.region_end)))
            n = 1;
        *first = p;
        return n;
    }

    static data_t load_bytes(const unsigned char* p, unsigned size)
    {
        switch (size) {
        case 8: return __atomic_load_n(reinterpret_cast<const data_t*>(p), __ATOMIC_RELAXED);
        case 4: return __atomic_load_n(reinterpret_cast<const uint32_t*>(p), __ATOMIC_RELAXED);
        default: return __atomic_load_n(reinterpret_cast<const uint16_t*>(p), __ATOMIC_RELAXED);
        }
    }

    static void store_bytes(unsigned char* p, data_t v, unsigned size)
    {
        switch (size) {
        case 8: __atomic_store_n(reinterpret_cast<data_t*>(p), v, __ATOMIC_RELAXED); break;
        case 4: __atomic_store_n(reinterpret_cast<uint32_t*>(p), uint32_t(v), __ATOMIC_RELAXED); break;
        default: __atomic_store_n(reinterpret_cast<uint16_t*>(p), uint16_t(v), __ATOMIC_RELAXED); break;
        }
    }

    // n 8-byte words side by side between a card page and a register, as
    // one block copy. The host copies in aligned pieces of 8 bytes or more
    // (an aligned word never spans two cache lines), so a core that reads
    // or writes the page at the same time still sees each element whole;
    // the thread sanitizer cannot know that and would report the copy
    // racing with the other cores' atomics, so under it the words go one
    // by one.
    static void load_words(data_t* to, const unsigned char* p, unsigned n)
    {
        if constexpr (VEC_WORDS_ONE_BY_ONE)
            for (unsigned j = 0; j < n; ++j)
                to[j] = load_bytes(p + 8 * j, 8);
        else
            std::memcpy(to, p, std::size_t(n) * 8);
    }

    static void store_words(unsigned char* p, const data_t* from, unsigned n)
    {
        if constexpr (VEC_WORDS_ONE_BY_ONE)
            for (unsigned j = 0; j < n; ++j)
                store_bytes(p + 8 * j, from[j], 8);
        else
            std::memcpy(p, from, std::size_t(n) * 8);
    }

    // As Core::load and Core::store (held: the caller holds the memory mutex).
    exe_except_t load(data_t va, data_t* out, unsigned size, enum_page_size_t* ps, bool held = false)
    {
        if (try_load(va, size, *out)) {
            *ps = ps_;
            return EXC_NOML;
        }
        if (!aligned(va, size))
            return held ? core_->load_held(va, out, size, ps) : core_->load(va, out, size, ps);
        exe_except_t exc = EXC_NOML;
        const data_t pa = translate(va, false, &exc, ps);
        if (exc) {
            *out = 0;
            return exc;
        }
        return mem_.read(pa, out, size, held ? MEM_LOCKED : MEM_DIRECT, nullptr, nullptr, nullptr);
    }

    exe_except_t store(data_t va, data_t v, unsigned size, enum_page_size_t* ps, bool held = false)
    {
        if (held && try_store_held(va, v, size)) {
            *ps = ps_;
            return EXC_NOML;
        }
        if (!aligned(va, size))
            return held ? core_->store_held(va, v, size, ps) : core_->store(va, v, size, ps);
        exe_except_t exc = EXC_NOML;
        const data_t pa = translate(va, true, &exc, ps);
        if (exc)
            return exc;
        return mem_.write(pa, v, size, held ? MEM_LOCKED : MEM_DIRECT, nullptr, nullptr, nullptr);
    }

    // The memory mutex, for a caller that stores with held.
    std::mutex& memory_mutex() { return mem_.get_mutex(); }

private:
    // The page bytes behind an aligned access that the remembered page
    // translates without any fault; null when that is not known.
    unsigned char* direct(data_t va, unsigned size, bool is_write)
    {
        if ((va >> shift_) != page_ || !valid_ || (is_write && write_protected_) || !aligned(va, size))
            return nullptr;
        const data_t pa = frame_ | (va & offset_mask_);
        const data_t last = pa + size - 1;
        if (pa >= limit_ || last >= direct_limit_)
            return nullptr;
        if (region_ && (pa < mem_.region_start || last > mem_.region_end))
            return nullptr;
        // Card pages stay where they are once they exist; a page not yet
        // written is left to the slow path, which reads it as never written.
        if ((pa >> PAGE_BITS) != card_page_no_) {
            Page* page = mem_.page(pa >> PAGE_BITS);
            if (!page)
                return nullptr;
            card_page_ = page;
            card_page_no_ = pa >> PAGE_BITS;
        }
        return card_page_->data + (pa & (PAGE_SIZE - 1));
    }

    static bool aligned(data_t va, unsigned size)
    {
        return (size == 2 || size == 4 || size == 8) && (va & (size - 1)) == 0;
    }

    // The page of va is looked up and remembered first; a page it cannot
    // remember (no directory, or an invalid entry) goes through
    // Core::addressTranslation.
    data_t translate_slow(data_t va, bool is_write, exe_except_t* exc, enum_page_size_t* ps)
    {
        remember(va);
        if (valid_)
            return translate(va, is_write, exc, ps);
        exe_except_t e = EXC_NOML;
        const data_t pa = core_->addressTranslation(va, is_write, &e, ps);
        *exc |= e;
        return pa;
    }

    // Remembers the page of va when the first directory that covers it (as
    // Core::addressTranslation finds it) has a valid entry for it.
    void remember(data_t va)
    {
        valid_ = false;
        const system_protect_reg_pre_t& atb = *core_->system_protect_pre;
        for (int d = 0; d < ATB_DIRS; ++d) {
            const tq_atb_dir_t* dir = reinterpret_cast<const tq_atb_dir_t*>(&atb.ATBD[d]);
            const int code = core_->hitATBDirectory(dir, va);
            if (code == PAGE_SIZE_NONE)
                continue;
            const tq_atb_entry_t entry{atb.ATB[d][atb_entry_index(va, unsigned(code))]};
            shift_ = atb_page_shift(unsigned(code));
            page_ = va >> shift_;
            offset_mask_ = (1ull << shift_) - 1;
            frame_ = atb_translate(entry.data, 0, unsigned(code));
            write_protected_ = entry.write_protected();
            ps_ = enum_page_size_t(code);
            valid_ = !entry.invalid();
            return;
        }
    }

    Core* core_;
    Memory& mem_;
    const data_t limit_;           // translation: card addresses from here are beyond the card
    const data_t direct_limit_;    // card memory: accesses must end below this
    const bool region_;            // the card memory has a permitted region
    data_t card_page_no_ = ~0ull;  // the card page last touched directly
    Page* card_page_ = nullptr;
    bool valid_ = false;
    unsigned shift_ = 63;
    data_t page_ = 0;
    data_t offset_mask_ = 0;
    data_t frame_ = 0;
    bool write_protected_ = false;
    enum_page_size_t ps_ = PAGE_SIZE_NONE;
};
