/*
 * Builds a card, resets its registers and takes it down again. The constructor makes the cores,
 * places the card records in the caller's windows or in a private block, and then hands every core
 * the same memory and communication-register handle. The records are zeroed before the DMA engines
 * are halted, and the destructor ends the threads before it deletes what they use.
 */
#include "kisim/ki_node.h"

#include <algorithm>

#include "kisim/ki_record_alloc.h"
#include "kisim/ki_reg_mask.h"

struct node_records_t {
    system_common_reg_pre_t common_pre;
    system_common_reg_nonpre_t common_nonpre;
};

namespace {

// DMA control word 0: bit 0 = run, bit 1 = halted.
void halt(data_t& ctl0)
{
    // Other bits are kept: 5 (run bit set) becomes 6 (halted bit set).
    ctl0 = (ctl0 & ~1ull) | 2;
}

}  // namespace

Node::Node(int ncores, std::string mode, unsigned long long bar2_base, unsigned long long bar4_base)
    : bar2(bar2_base), bar4(bar4_base), name(std::move(mode)),
      num_cores(uint32_t(std::clamp(ncores, 0, MAX_CORES)))
{
    for (uint32_t i = 0; i < num_cores; ++i) {
        cores[i] = new Core(int(i), bar2, bar4);
        cores[i]->node = this;
    }
    // bar2 alone decides the placement, so a nonzero bar2 needs a valid bar4 beside it.
    if (bar2) {
        system_common_pre = reinterpret_cast<system_common_reg_pre_t*>(bar2 + BAR2_COMMON_OFFSET);
        system_common_nonpre = reinterpret_cast<system_common_reg_nonpre_t*>(bar4 + BAR4_COMMON_OFFSET);
    } else {
        own_records = static_cast<node_records_t*>(alloc_zeroed_records(sizeof(node_records_t)));
        system_common_pre = &own_records->common_pre;
        system_common_nonpre = &own_records->common_nonpre;
    }
    mem = new Memory(this);
    comm_regs = comm_regs_t(system_common_pre->CR, &cr_mutex);
    // A second pass, because the memory and the register handle depend on the records chosen after
    // the cores were made.
    for (uint32_t i = 0; i < num_cores; ++i) {
        cores[i]->mem = mem;
        cores[i]->comm_regs = comm_regs;
    }
    clear_svr();
    // Has to follow clear_svr, which zeroes the control words and with them the halted bits.
    halt_dma_engines();
    init_reg_mask();
    for (int i = 0; i < MAX_CORES; ++i)
        logical_core[i] = uint32_t(i);
}

Node::~Node()
{
    // The stop request comes before the joins, which would otherwise wait for threads still in
    // their loops.
    stop_threads();
    for (uint32_t i = 0; i < num_cores; ++i)
        if (core_threads[i].joinable())
            core_threads[i].join();
    // The DMA thread finishes its pass after the stop request, calling the
    // cores' handlers: the cores go only once it has ended.
    if (dma_thread.joinable())
        dma_thread.join();
    for (uint32_t i = 0; i < num_cores; ++i)
        delete cores[i];
    delete mem;
    free_zeroed_records(own_records, sizeof(node_records_t));
    if (log_file)
        std::fclose(log_file);
}

void Node::init_reg_mask()
{
    const reg_masks_t& m = shared_reg_masks();
    mask_user_pre = &m.user_pre;
    mask_user_nonpre = &m.user_nonpre;
    mask_system_protect_pre = &m.system_protect_pre;
    mask_system_protect_nonpre = &m.system_protect_nonpre;
    mask_system_common_pre = &m.system_common_pre;
    mask_system_common_nonpre = &m.system_common_nonpre;
}

void Node::set_dma_int_handler_a(void (*handler)(tq_node*, void*), void* arg)
{
    dma_int_handler_a = handler;
    dma_int_handler_arg = arg;
}

// Leaves the DMA engines with neither run nor halted bit set; halt_dma_engines restores the state
// of a new card.
void Node::clear_svr()
{
    zero_records({{system_common_pre, sizeof *system_common_pre},
                  {system_common_nonpre, sizeof *system_common_nonpre}},
                 own_records != nullptr);
    intvec_mask = ~0ull;
}

void Node::halt_dma_engines()
{
    halt(system_common_nonpre->DMACTLP[0]);
    for (uint32_t c = 0; c < num_cores; ++c)
        for (auto& channel : system_common_nonpre->UDMA[c].DMACTL)
            halt(channel[0]);
}

// The register is returned as signed, so a value with bit 63 set comes back negative.
long long Node::get_cr(int n) const
{
    return (long long)comm_regs.get(n);
}

int Node::set_cr(int n, unsigned long long v)
{
    return comm_regs.set(n, v) ? 1 : 0;
}

void Node::update_pdma_dsc(const data_t* desc, int idx)
{
    if (idx < 0 || idx >= PDMA_DESCRIPTORS)
        return;
    for (int w = 0; w < 4; ++w)
        system_common_nonpre->DMADESP[idx][w] = desc[w];
}

// Only stores the two words. A sleeping DMA thread notices a run bit set here after notify_dma.
void Node::update_pdma_ctl_reg(const data_t* ctl)
{
    system_common_nonpre->DMACTLP[0] = ctl[0];
    system_common_nonpre->DMACTLP[1] = ctl[1];
}
