// The threads of a running card: one per core, executing its instructions
// while EXS (bits 1:0) says running, and one DMA thread.
//
// EXS states: 1 stopped (the thread sleeps on the core condition), 0 and 2
// running (a batch of instructions per hold of the core mutex), 3 stopping (the
// thread marks the core stopped, then - outside the lock - stores EXS where
// EXSRAR points and calls one exception handler when EXS bits 3:2 ask).
//
// Stopping a thread for good: its stop flag is set and its condition
// signalled under the matching mutex, and every wait re-tests the stop flag,
// so no stop request is lost. Lock order: core mutex, card mutex, Memory
// mutex; the card's communication-register lock is a leaf below them all.
#include "kisim/ki_thread.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "kisim/ki_host_mem.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_step.h"
#include "kisim/ki_mutex_word.h"
#include "kisim/ki_util.h"

namespace {

constexpr data_t EXS_STATE = 3;
constexpr data_t EXS_KEPT = 0xFF;            // cleared of exception bits before each instruction
constexpr data_t EXS_CALL_HANDLER = 0xC;     // bits 3:2
constexpr data_t EXS_INITIAL = 0xE1;         // stopped, bits 7:5 set
constexpr data_t EXSRAR_ENABLE = 1;
constexpr data_t EXSRAR_ADDRESS = 0xFFFFFFFFFFF8ull;
// Instructions per hold of the core mutex: a lock and unlock cost about as
// much as a simple instruction, and another thread that wants the mutex
// ends a batch at once (lock_from_outside, or blocked in pthread_mutex_lock),
// so the batch can be long.
constexpr int INSTRUCTIONS_PER_HOLD = 1024;
// A thread blocked in pthread_mutex_lock on the core mutex is looked for
// (in the mutex word) once per this many instructions of a batch.
constexpr int INSTRUCTIONS_PER_LOOK = 32;
static_assert(INSTRUCTIONS_PER_HOLD % INSTRUCTIONS_PER_LOOK == 0);
// How long the core thread, having let go of its mutex for a thread blocked
// in pthread_mutex_lock, gives that thread to wake and take it before going
// on (the thread may have given up waiting). Should the thread be slower,
// it finds the mutex held again, and the next batch ends for it at once.
constexpr std::chrono::microseconds HANDOVER_WAIT{100};

// Thread creation fails only when the system is out of resources; the card
// then stays usable as a passive model, and the user is told.
void report_thread_failure(const char* text)
{
    output_log("%s", text);
    std::fputs(text, stderr);
}

template <typename Fn, typename Arg>
void start_thread(std::thread& handle, Fn fn, Arg arg, const char* failure)
{
    try {
        handle = std::thread(fn, arg);
    } catch (const std::system_error&) {
        report_thread_failure(failure);
    }
}

}  // namespace

// ---- Core threads -------------------------------------------------------------

void* Core::kisim_core(void* core)
{
    static_cast<Core*>(core)->kisim_thread();
    return nullptr;
}

int Core::kisim_thread()
{
    // Zero-filled, tables set once; reused for every instruction.
    const auto inst = std::make_unique<Instruction>();
    inst->init_func();
    data_t& exs = user_nonpre->EXS;
    // The mutex word shows threads blocked in pthread_mutex_lock; right
    // after the core thread itself has waited for the mutex, it says so
    // whether or not one is left, and a batch of that hold does not watch it.
    const int* const word = mutex_word(mutex);
    static const int unwatched = 0;

    for (;;) {
        // Threads calling lock_from_outside hold back while the core thread
        // takes its turn, so a tight outside loop cannot starve the core.
        core_wants_lock.store(true, std::memory_order_release);
        std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
        const bool waited = !lock.owns_lock();
        if (waited)
            lock.lock();
        core_wants_lock.store(false, std::memory_order_release);
        bool hand_over = false;
        if (stop)
            return 0;
        switch (exs & EXS_STATE) {
        case EXS_STOP:
            sleeping = true;
            cond.wait(lock, [&] {
                // The mutex is ours again: outside threads may come back.
                core_wants_lock.store(false, std::memory_order_release);
                return stop || (exs & EXS_STATE) != EXS_STOP;
            });
            sleeping = false;
            break;
        case EXS_BEFORE_STOP: {
            exs &= ~EXS_RUNNING;   // state 3 becomes state 1
            const data_t stopped = exs;
            const data_t exsrar = system_protect_nonpre->EXSRAR;
            lock.unlock();
            // Outside the lock: the store and the handler may take their time
            // and may reach into this core.
            if (exsrar & EXSRAR_ENABLE) {
                const data_t target = exsrar & EXSRAR_ADDRESS;
                output_log("Setting EXS value to address (%016llx) that EXSRAR points...\n", target);
                if (host_mem_write(target, stopped, 8) != EXC_NOML)
                    output_log("EXSRAR address (%016llx) is not registered host memory\n", target);
            }
            if (stopped & EXS_CALL_HANDLER) {
                if (node->exception_handler)
                    node->exception_handler(node);
                else if (exception_handler_x_a)
                    exception_handler_x_a(this, exception_handler_arg);
                else if (exception_handler)
                    exception_handler(this);
                else
                    output_log("CORE[%d]: No exception handler\n", id);
            }
            break;
        }
        default:
            run_batch(*inst, waited ? &unwatched : word);
            hand_over = !waited && mutex_word_has_sleepers(word);
            break;
        }
        const int waiting = outside_lock_requests.load(std::memory_order_acquire);
        if (waiting != 0) {
            // Let the threads waiting now have the mutex before taking it
            // again; later ones wait for the next batch.
            const unsigned granted = outside_lock_grants.load(std::memory_order_acquire);
            if (lock.owns_lock())
                lock.unlock();
            while (outside_lock_grants.load(std::memory_order_acquire) - granted < unsigned(waiting))
                std::this_thread::yield();
        } else if (hand_over) {
            // A thread blocked in pthread_mutex_lock: the free mutex goes to
            // whichever thread runs first, and that one has to wake first.
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + HANDOVER_WAIT;
            while (!mutex_word_held(word) && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
    }
}

void Core::run_batch(Instruction& inst, const int* sleepers)
{
    inst.begin_batch();
    run_batch_steps(inst, sleepers);
    inst.end_batch(this);
}

void Core::run_batch_steps(Instruction& inst, const int* sleepers)
{
    data_t& exs = user_nonpre->EXS;
    for (int held = 0; held < INSTRUCTIONS_PER_HOLD; held += INSTRUCTIONS_PER_LOOK) {
        for (int n = 0; n < INSTRUCTIONS_PER_LOOK; ++n) {
            // Rarely anything to clear: a test spares the store.
            if (exs & ~EXS_KEPT) [[unlikely]]
                exs &= EXS_KEPT;
            const exe_except_t exc = inst.exec_in_batch(this);
            if (exc) {
                char text[SHOW_EXCEPTION_BUFSIZE];
                show_exception(exc, text);
                output_log("CORE[%d]: Exception  %s occured. Core stopped\n", id, text);
                // State 0 becomes 1 (stopped); state 2 becomes 3 (stopping).
                exs |= exc | EXS_STOP;
                return;
            }
            // One branch for the three reasons to end the batch.
            if (((exs & EXS_STOP) | data_t(stop) |
                 data_t(outside_lock_requests.load(std::memory_order_relaxed))) != 0)
                return;
        }
        if (mutex_word_has_sleepers(sleepers))
            return;
    }
}

std::unique_lock<std::mutex> Core::lock_from_outside()
{
    while (core_wants_lock.load(std::memory_order_acquire))
        std::this_thread::yield();
    outside_lock_requests.fetch_add(1, std::memory_order_acq_rel);
    std::unique_lock<std::mutex> lock(mutex);
    outside_lock_requests.fetch_sub(1, std::memory_order_release);
    outside_lock_grants.fetch_add(1, std::memory_order_release);
    return lock;
}

void Core::wake()
{
    const auto lock = lock_from_outside();
    notify_locked();
}

void Core::request_stop()
{
    const auto lock = lock_from_outside();
    stop = 1;
    notify_locked();
}

void Core::notify_locked()
{
    // A sleeping core thread must take the mutex back to wake; give it the
    // turn, as when it takes the mutex between batches.
    if (sleeping)
        core_wants_lock.store(true, std::memory_order_release);
    cond.notify_all();
}

int Node::launch_core(int i)
{
    if (i < 0 || unsigned(i) >= num_cores || launched[i])
        return 0;
    launched[i] = 1;
    start_thread(core_threads[i], &Core::kisim_core, static_cast<void*>(cores[i]),
                 "Core: Error createing thread.\n");
    return 0;
}

// ---- DMA thread -----------------------------------------------------------------

void* Node::dma_loop_pseudo(void* node)
{
    static_cast<Node*>(node)->dma_loop();
    return nullptr;
}

void Node::dma_loop()
{
    // The stop flag and the readiness are tested before every wait, under the
    // card mutex that their setters hold, so neither a stop request nor a
    // wake-up that comes between two passes is lost.
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        cond.wait(lock, [&] { return dma_stop || dma_ready(); });
        if (dma_stop)
            return;
        dma_execute();
        // Let go of the card between passes, so that an engine that always
        // has work cannot keep register writers and a stop request out.
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
}

void Node::notify_dma()
{
    std::lock_guard<std::mutex> lock(mutex);
    notify_dma_locked();
}

void Node::notify_dma_locked()
{
    // Readiness is tested and the thread signalled under the card mutex, so
    // a DMA thread about to wait cannot miss the wake-up.
    if (dma_ready())
        cond.notify_all();
}

// ---- Card lifecycle -------------------------------------------------------------

void Node::stop_threads()
{
    for (uint32_t i = 0; i < num_cores; ++i)
        if (core_threads[i].joinable())
            cores[i]->request_stop();
    if (dma_thread.joinable()) {
        std::lock_guard<std::mutex> lock(mutex);
        dma_stop = 1;
        cond.notify_all();
    }
}

Node* kisim_tq_init(int ncores, std::string mode, unsigned long long bar2, unsigned long long bar4)
{
    Node* node = new Node(ncores, mode, bar2, bar4);
    if (node->name == "Exp")
        return node;
    for (uint32_t i = 0; i < node->num_cores; ++i) {
        node->cores[i]->set_sreg(TQ_EXS, EXS_INITIAL);
        node->launch_core(int(i));
    }
    start_thread(node->dma_thread, &Node::dma_loop_pseudo, static_cast<void*>(node),
                 "Node: Error createing DMA thread.\n");
    output_log("Node: DMA Engine started.\n");
    return node;
}

void sw_tq_fini(Node* node)
{
    if (!node)
        return;
    if (node->name != "Exp")
        node->stop_threads();
    delete node;
}
