// Cards for instruction tests.
//
// StepCard: one core, no threads, an identity ATB over the first 512 MiB in
// 2 MiB pages; the test drives the execution step itself.
// RunningCard (tests/support/running_card.h): a card whose core threads run.
#pragma once

#include <memory>
#include <vector>

#include "kisim/ki_inst.h"
#include "kisim/ki_inst_step.h"
#include "kisim/ki_node.h"
#include "kisim/ki_thread.h"
#include "tests/support/card_memory.h"
#include "tests/support/running_card.h"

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
