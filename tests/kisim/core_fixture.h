// Cards for instruction tests.
//
// StepCard: one core, no threads, an identity ATB over the first 512 MiB in
// 2 MiB pages; the test drives the execution step itself.
// RunningCard: a card whose core threads run; a test loads a program while
// the cores are stopped, starts them and waits until each has stopped.
#pragma once

#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "kisim/ki_inst.h"
#include "kisim/ki_inst_step.h"
#include "kisim/ki_node.h"
#include "kisim/ki_thread.h"
#include "tests/support/card_memory.h"

struct StepCard {
    std::unique_ptr<Node> card = std::make_unique<Node>(1, "Exp", 0, 0);
    Core& core = *card->cores[0];
    user_reg_pre_t& r = *core.user_pre;
    std::unique_ptr<Instruction> inst = std::make_unique<Instruction>();

    StepCard()
    {
        map_identity(core);
        inst->init_func();
    }

    data_t& S(unsigned n) { return r.SR[n]; }

    // Places the program at `at` and points IC at it.
    void load(data_t at, const std::vector<data_t>& words)
    {
        load_program(*card, at, words);
        r.IC = at;
    }

    exe_except_t step()
    {
        inst->opc_clear();
        return inst->exec(&core);
    }

    // One instruction placed at `at` and executed.
    exe_except_t exec1(data_t w, data_t at = 0x1000)
    {
        load(at, {w});
        return step();
    }

    // Steps until an instruction returns an exception word (MONC ends a
    // program); gives up after `limit` steps and returns 0.
    exe_except_t run(long limit = 1000000)
    {
        for (long i = 0; i < limit; ++i)
            if (const exe_except_t exc = step())
                return exc;
        return EXC_NOML;
    }
};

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
    // that its stop ends in a handler call.
    void start(int c, data_t ic)
    {
        Core& k = core(c);
        {
            const auto lock = k.lock_from_outside();
            k.user_pre->IC = ic;
            k.user_nonpre->EXS = EXS_RUNNING | 4;
        }
        k.wake();
    }

    // Waits until core c has stopped `n` times in all.
    void wait_stops(int c, int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return stops_[c] >= n; });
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
