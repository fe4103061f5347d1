// The communication registers of a card as its cores, its DMA engines and
// its register windows reach them: 1024 words in the card's record, guarded
// by one leaf lock that the card owns. A value of this type is a handle; the
// card and every core hold one to the same registers.
#pragma once

#include <mutex>
#include <optional>

#include "kisim/ki_regs.h"
#include "kisim/ki_types.h"

class comm_regs_t {
public:
    comm_regs_t() = default;
    comm_regs_t(cr_page_t* pages, std::mutex* lock) : pages_(pages), lock_(lock) {}

    // Register n (0..CR_COUNT-1); other numbers read 0 and store nothing
    // (set then returns false).
    data_t get(int n) const
    {
        if (!in_range(n))
            return 0;
        std::lock_guard<std::mutex> hold(*lock_);
        return word(n);
    }

    bool set(int n, data_t v)
    {
        if (!in_range(n))
            return false;
        std::lock_guard<std::mutex> hold(*lock_);
        word(n) = v;
        return true;
    }

    // Read-modify-write of register n as one step: f(old) gives the value to
    // store, or nothing. The lock is a leaf: f must not lock. A number out of
    // range reads 0 and stores nothing.
    template <typename F>
    void update(int n, F&& f)
    {
        std::lock_guard<std::mutex> hold(*lock_);
        if (!in_range(n)) {
            (void)f(data_t(0));
            return;
        }
        data_t& reg = word(n);
        if (const std::optional<data_t> v = f(reg))
            reg = *v;
    }

private:
    cr_page_t* pages_ = nullptr;
    std::mutex* lock_ = nullptr;

    static bool in_range(int n) { return n >= 0 && n < CR_COUNT; }
    data_t& word(int n) const { return pages_[n / CR_PER_PAGE].reg[n % CR_PER_PAGE]; }
};
