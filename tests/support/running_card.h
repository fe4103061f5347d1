// A card whose core threads run, as on the card itself: a test or benchmark
// sets a core up while it is stopped, starts it and waits until it has
// stopped again. Every core has the identity ATB of card_memory.h, and every
// stop ends in the core's exception handler, which counts it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "kisim/ki_node.h"
#include "kisim/ki_thread.h"
#include "tests/support/card_memory.h"
#include "tests/support/inst_encoder.h"

class RunningCard {
public:
    Node* card;

    explicit RunningCard(int cores) : card(kisim_tq_init(cores, "Ref", 0, 0))
    {
        stops_.assign(card->num_cores, 0);
        for (uint32_t c = 0; c < card->num_cores; ++c) {
            map_identity(*card->cores[c]);
            card->cores[c]->set_exception_handler_x_a(&RunningCard::on_stop, this);
        }
    }
    ~RunningCard() { sw_tq_fini(card); }
    RunningCard(const RunningCard&) = delete;
    RunningCard& operator=(const RunningCard&) = delete;

    Core& core(int c) { return *card->cores[c]; }

    // Starts a stopped core at ic in state 2 with the handler requested, so
    // that its stop ends in a handler call. `setup(core)` runs first, under
    // the core lock.
    template <class Setup>
    void start(int c, data_t ic, Setup&& setup)
    {
        Core& k = core(c);
        {
            const auto lock = k.lock_from_outside();
            setup(k);
            k.user_pre->IC = ic;
            k.user_nonpre->EXS = EXS_RUNNING | 4;
        }
        k.wake();
    }
    void start(int c, data_t ic)
    {
        start(c, ic, [](Core&) {});
    }

    // Starts core c on the endless loop LEA S1 = S1 + 1, BC back, at `code`,
    // with S1 and every counter zero and the counters in their default mode:
    // S1 counts the passes, PMC00 two steps a pass, one less while the
    // pass's branch has not run (IC at code + 8).
    void start_counting_loop(int c, data_t code)
    {
        using namespace isa;
        load_program(*card, code, {lea(1, I(1), S(1)), bc(OPC_BC, ALWAYS, I(0), I(0), code)});
        start(c, code, [](Core& k) {
            k.user_pre->SR[1] = 0;
            k.user_pre->PMMR = 0;
            for (data_t& counter : k.user_pre->PMC)
                counter = 0;
        });
    }

    // The steps the counting loop at `code` has completed, read from the
    // registers of its core (held still by the caller).
    static data_t counting_loop_steps(const Core& core, data_t code)
    {
        const user_reg_pre_t& r = *core.user_pre;
        return 2 * r.SR[1] - (r.IC == code + 8);
    }

    // Waits until core c has stopped `n` times in all.
    void wait_stops(int c, int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return stops_[c] >= n; });
    }

    // Starts core c as start() does and waits for its next stop.
    template <class Setup>
    void run(int c, data_t ic, Setup&& setup)
    {
        const int next = stops(c) + 1;
        start(c, ic, setup);
        wait_stops(c, next);
    }

    int stops(int c)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stops_[c];
    }

    data_t exs(int c)
    {
        const auto lock = core(c).lock_from_outside();
        return core(c).user_nonpre->EXS;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<int> stops_;

    static void on_stop(tq_core* core, void* self)
    {
        auto* rc = static_cast<RunningCard*>(self);
        std::lock_guard<std::mutex> lock(rc->mutex_);
        ++rc->stops_[core->get_core_id()];
        rc->cond_.notify_all();
    }
};
