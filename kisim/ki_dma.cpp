// The card's DMA engines as its DMA thread runs them: which engines have
// work, and one pass that works down every engine's ring in a fixed order -
// the user engines core by core (channel 0, then 1), then the privileged one.
//
// An engine runs while software keeps its run bit set, executing armed
// descriptors until it meets one that is not armed; it resumes there once
// that descriptor is armed and the thread woken. A failing descriptor does
// not stop it. With run clear, the next pass marks it halted.
//
// Every interrupt handler runs with the card mutex released: a handler is
// host code that may use the C interface, whose wake-ups take the card mutex
// and whose register access takes a core mutex, which ranks above it - a core
// thread holds its core mutex while its LHM or SHM waits for the card mutex.
#include <mutex>

#include "kisim/ki_dma_engine.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"

namespace {

// True when the engine needs the DMA thread: running with its next
// descriptor armed, or stopped but not yet marked halted.
bool engine_ready(const dma_engine_t& e)
{
    if (e.ctl[0] & DMA_CTL_RUN) {
        e.ctl[0] &= ~DMA_CTL_HALTED;
        return e.ring[e.ctl[1] & DMA_CTL_INDEX][0] & DMA_DESC_ARMED;
    }
    return !(e.ctl[0] & DMA_CTL_HALTED);
}

// Works down one engine's ring: transfer(idx, &exc) executes descriptor idx
// (0 when it is not armed), after_each() follows every executed descriptor.
// Returns the OR of the descriptors' exception words.
//
// A pass executes at most one ring's worth of descriptors per engine. More
// would mean that descriptors are re-armed as fast as they finish (by the
// engine's own transfers into its ring, or by an interrupt handler); the
// rest waits for the next pass, so that the card mutex is let go in between
// and register writers and a stop request get in.
template <typename Transfer, typename AfterEach>
exe_except_t run_engine(const dma_engine_t& e, Transfer transfer, AfterEach after_each)
{
    exe_except_t total = EXC_NOML;
    int idx = int(e.ctl[1] & DMA_CTL_INDEX);
    for (int done = 0; done < DMA_RING && (e.ctl[0] & DMA_CTL_RUN); ++done) {
        exe_except_t exc = EXC_NOML;
        if (!transfer(idx, &exc))
            break;
        if (exc) {
            data_t& status = e.ring[idx][0];
            status = (status & ~DMA_DESC_EXCEPTION) | (exc & DMA_DESC_EXCEPTION);
            e.ctl[1] |= DMA_CTL_ERROR;
            total |= exc;
        }
        idx = (idx + 1) % DMA_RING;
        e.ctl[1] = (e.ctl[1] & ~DMA_CTL_INDEX) | data_t(idx);
        after_each();
    }
    if (!(e.ctl[0] & DMA_CTL_RUN))
        e.ctl[0] |= DMA_CTL_HALTED;
    return total;
}

// Calls fn with the card mutex, held by the caller, let go for the call.
template <typename Fn>
void call_unlocked(std::mutex& card_mutex, Fn fn)
{
    card_mutex.unlock();
    fn();
    card_mutex.lock();
}

}  // namespace

bool Node::dma_ready()
{
    system_common_reg_nonpre_t& r = *system_common_nonpre;
    // Every engine is examined, so that every stopped one gets its halted
    // bit cleared or its pass.
    bool ready = engine_ready(privileged_dma_engine(r));
    for (uint32_t c = 0; c < num_cores; ++c)
        for (int ch = 0; ch < 2; ++ch)
            ready |= engine_ready(user_dma_engine(r, int(c), ch));
    return ready;
}

exe_except_t Node::dma_execute()
{
    system_common_reg_nonpre_t& r = *system_common_nonpre;
    exe_except_t total = EXC_NOML;
    for (uint32_t c = 0; c < num_cores; ++c) {
        Core* core = cores[c];
        for (int ch = 0; ch < 2; ++ch) {
            total |= run_engine(
                user_dma_engine(r, int(c), ch),
                [&](int idx, exe_except_t* exc) { return dma_transfer("DMA", idx, exc, int(c), ch); },
                [&] {
                    if (auto handler = core->udma_int_handler)
                        call_unlocked(mutex, [&] { handler(core); });
                });
        }
    }
    total |= run_engine(
        privileged_dma_engine(r),
        [&](int idx, exe_except_t* exc) { return dma_transfer("P_DMA", idx, exc, 0, idx); },
        [&] {
            if (auto handler = dma_int_handler_a) {
                void* arg = dma_int_handler_arg;
                call_unlocked(mutex, [&] { handler(this, arg); });
            } else if (auto plain = dma_int_handler) {
                call_unlocked(mutex, [&] { plain(this); });
            }
        });
    return total;
}

// User descriptors and control registers are written through the register
// images; these calls only check their arguments and store nothing.
void Core::update_dma_dsc(const data_t* /*desc*/, int channel, int idx)
{
    if (channel < 0 || channel > 1 || idx < 0 || idx >= DMA_RING)
        output_log("CORE[%d]: DMA descriptor %d of channel %d does not exist\n", id, idx, channel);
}

void Core::update_dma_ctl_reg(const data_t* /*ctl*/, int channel)
{
    if (channel < 0 || channel > 1)
        output_log("CORE[%d]: DMA channel %d does not exist\n", id, channel);
}
