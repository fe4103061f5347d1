// One vector-processor core of a simulated card: its four register records,
// the typed register accessors, its view of the communication registers and
// its address translation (ATB), and what an instruction reaches of the card
// around it: the card memory through the ATB, the communication registers and
// the writable-bit masks.
#pragma once

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "kisim/ki_atb.h"
#include "kisim/ki_comm_regs.h"
#include "kisim/ki_exception.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_regs.h"
#include "kisim/ki_types.h"

class Core;
class Instruction;
class Node;

// The types under which handlers receive a card or a core.
using tq_core = Core;
using tq_node = Node;

// Register numbers of Core::get_sreg and Core::set_sreg; 34 and numbers
// outside 0..98 select nothing.
enum tq_s_regs : int {
    TQ_USRCC = 0,
    TQ_PMMR = 1,
    TQ_PMC00 = 2,        // ..TQ_PMC00 + 20
    TQ_PSW = 23,
    TQ_EXS = 24,
    TQ_IC = 25,
    TQ_ICE = 26,
    TQ_VIXR = 27,
    TQ_VL = 28,
    TQ_SAR = 29,
    TQ_PMCR0 = 30,       // ..TQ_PMCR0 + 3
    TQ_SR00 = 35,        // ..TQ_SR00 + 63
};

// Kinds of Core::get_vreg and Core::set_vreg.
enum tq_v_regs : int {
    TQ_VMR = 0,          // vector mask register
    TQ_VR = 1,           // vector register
};

// Core::get_sys_reg and Core::set_sys_reg: 0..3 select CRD00..CRD03.
enum tq_sys_regs : int {
    TQ_CRD00 = 0,
};

// The four records of a core that owns them, in one block.
struct core_records_t;
struct reg_masks_t;

class Core {
public:
    unsigned long long bar2;                      // BAR2 base given, 0 = private records
    void (*exception_handler_x_a)(tq_core*, void*) = nullptr;
    void* exception_handler_arg = nullptr;
    int id;                                       // 0..17
    // Start value preset into EXS by the monitor (0 = none).
    data_t exs_preset = 0;
    // Set by a taken branch; the execution step reads it to update TMP_ICE.
    data_t branch_taken = 0;
    FILE* trace_file = nullptr;                   // execution trace, null = none
    int trace_error = 0;                          // errno of its first failed write, 0 = none
    // The bits of PSW and EXS that the monitor compares (all ones = all).
    data_t psw_compare_mask = ~0ull;
    data_t exs_compare_mask = ~0ull;
    uint32_t stop = 0;                            // nonzero ends the core thread
    // The core thread runs its instructions in batches under mutex and sleeps
    // on cond while stopped. Other threads take mutex with lock_from_outside,
    // which makes the core thread end its batch at the next instruction; a
    // host blocked in pthread_mutex_lock on it (kisim.h, get_core_mutex)
    // does so too.
    std::mutex mutex;
    std::condition_variable cond;
    std::atomic<int> outside_lock_requests{0};    // waiting in lock_from_outside
    std::atomic<unsigned> outside_lock_grants{0};  // mutex holds it has granted
    std::atomic<bool> core_wants_lock{false};
    bool sleeping = false;                        // the core thread waits on cond
    system_protect_reg_pre_t* system_protect_pre;   // ATB, ATBD, CRD
    system_protect_reg_nonpre_t* system_protect_nonpre;   // EXSRAR, HCR, JIDR, DIDR
    user_reg_pre_t* user_pre;
    user_reg_nonpre_t* user_nonpre;               // EXS
    Node* node = nullptr;
    // Set by the card that builds the core; they live as long as the card.
    Memory* mem = nullptr;                        // the card memory
    comm_regs_t comm_regs;                        // the card's communication registers
    const reg_masks_t* masks;                     // the writable-bit masks all cards share
    void (*exception_handler)(tq_core*) = nullptr;
    void (*udma_int_handler)(tq_core*) = nullptr;   // called by the user DMA engines
    // 1 = the test gives the core nothing to run and it is not started.
    uint8_t still = 0;

    // Places the records inside the caller's BAR2 and BAR4 buffers at this
    // core's window offsets when bar2 is non-zero (bar4 must then be given
    // too), else allocates them; then clears them.
    Core(int id, unsigned long long bar2, unsigned long long bar4);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    int get_core_id() const { return id; }
    void set_exception_handler_x_a(void (*handler)(tq_core*, void*), void* arg);

    // Zeroes the register part of the four records (user_reg_pre_t up to
    // USER_REG_PRE_REGISTER_END); VM00 becomes all ones unless all_zero is 1.
    // Resets the EXS preset and the comparison masks.
    void clear_svr(char all_zero);

    // Scalar and system registers by tq_s_regs number; unknown numbers read 0
    // and are not stored. PSW and SAR are stored through their writable-bit
    // masks; a PMC value with bit 60 set is stored with bit 60 cleared and
    // bit 63 set. set_sreg returns 0.
    unsigned long long get_sreg(tq_s_regs r) const;
    int set_sreg(tq_s_regs r, unsigned long long v);

    // Kind TQ_VMR: word i (0..3) of mask register reg; kind TQ_VR: element i
    // (0..255) of vector register reg. Out-of-range numbers read 0.
    unsigned long long get_vreg(tq_v_regs kind, int reg, int i) const;
    // Kind TQ_VMR: element i of mask register reg := (v != 0). Kind TQ_VR:
    // marks the register written in PSW, then stores v into element i when
    // mask register mask selects i (mask -1 = no mask). Out-of-range numbers
    // store nothing. Returns 0.
    int set_vreg(tq_v_regs kind, unsigned long long v, int reg, int i, int mask);

    // Element i of mask register vm: bit 63 - (i mod 64) of word i / 64; 1 for
    // a negative vm (no mask), 0 for numbers out of range.
    int get_vmr(int vm, int i) const;
    // Sets or clears that bit; VM00 and out-of-range numbers are left alone.
    void set_vmr(int vm, int i, bool v);

    // CRD00..CRD03, unmasked; other numbers read 0 and store nothing.
    unsigned long long get_sys_reg(tq_sys_regs i) const;
    int set_sys_reg(tq_sys_regs i, unsigned long long v);

    // The core's view of the communication registers: CRD (addr >> 5) & 3
    // maps register addr & 31. EXC_ILSA when that CRD is not valid (a read
    // then yields 0).
    exe_except_t get_comreg_val(unsigned long long addr, unsigned long long* out) const;
    exe_except_t set_comreg_val(unsigned long long addr, unsigned long long v);
    // The card's register number behind addr, or -1 when that CRD is not
    // valid; for read-modify-writes through comm_regs.update.
    int comreg_number(unsigned long long addr) const;

    // An access of size (1..8) bytes at logical address va, translated by the
    // ATB into the card memory (Memory::read and Memory::write); *ps receives
    // the page-size code of the translation. The _held forms are for a caller
    // that holds mem->mutex across several accesses.
    exe_except_t load(data_t va, data_t* out, unsigned size, enum_page_size_t* ps)
    {
        return mem->read(va, out, size, MEM_ATB, ps, this, nullptr);
    }
    exe_except_t store(data_t va, data_t v, unsigned size, enum_page_size_t* ps)
    {
        return mem->write(va, v, size, MEM_ATB, ps, this, nullptr);
    }
    exe_except_t load_held(data_t va, data_t* out, unsigned size, enum_page_size_t* ps)
    {
        return mem->read(va, out, size, MEM_ATB | MEM_LOCKED, ps, this, nullptr);
    }
    exe_except_t store_held(data_t va, data_t v, unsigned size, enum_page_size_t* ps)
    {
        return mem->write(va, v, size, MEM_ATB | MEM_LOCKED, ps, this, nullptr);
    }

    // ATB lookup of a logical address: exceptions ORed into *exc, the
    // directory's page-size code into *ps. Returns the card address, va itself
    // on a miss and 0 on an invalid entry.
    unsigned long long addressTranslation(unsigned long long va, bool is_write,
                                          unsigned long long* exc, enum_page_size_t* ps);
    // The page-size code (1 or 2) of a directory that covers va, else 4.
    int hitATBDirectory(const tq_atb_dir_t* dir, unsigned long long va) const;
    // Stores ATB directory i (0..31) and its 256 entries through the
    // writable-bit masks; returns 1, or 0 storing nothing for a bad i.
    int update_atb(const tq_atb_dir_t* dir, const tq_atb_entry_t* entries, int i);
    // EXC_ILSA when two valid directories cover the same addresses.
    exe_except_t check_atb_integrity();

    // Check a user DMA channel (0..1) and descriptor (0..127) and store
    // nothing: user descriptors and controls are written through the
    // register images.
    void update_dma_dsc(const data_t* desc, int channel, int idx);
    void update_dma_ctl_reg(const data_t* ctl, int channel);

    // ---- State dumps (ki_dump*.cpp) -----------------------------------------
    // The core-register section of the test description; the vector and
    // mask registers, CRDs, JIDR and DIDR unless skip_vector (the prefix is
    // not used).
    void dump_core_svr(const char* prefix, FILE* f, int skip_vector);
    // The ATB description file; nothing is written when it cannot be created.
    void dump_atb(const char* path);

    // The execution trace file := path opened for writing; a file already
    // open is closed first, as close_log closes it. True when the new file
    // opened and the file it replaced was written whole; otherwise false with
    // errno the reason, the replaced file's failure before the open's
    // (trace_file tells whether the new file opened). Both take the core
    // mutex (the step writes the trace under it): never call them while
    // holding it.
    bool open_log(const char* path);
    // Closes and clears the trace file; false when none is open, or when a
    // write or the close of the open one failed (a full disk, a file-size
    // limit): errno then gives the first failure's reason.
    bool close_log();
    // After a step wrote and flushed its trace lines: keeps the reason of the
    // first failed write, which the stream itself forgets.
    void check_trace(FILE* trace)
    {
        if (std::ferror(trace) && trace_error == 0) [[unlikely]]
            trace_error = errno != 0 ? errno : EIO;
    }

    static void show_exception(exe_except_t exc, char* text) { ::show_exception(exc, text); }

    bool is_stopped() const { return (user_nonpre->EXS & 3) == EXS_STOP; }

    // ---- The core thread (ki_thread.cpp) ---------------------------------
    // Thread entry: runs kisim_thread on the Core* argument; returns null.
    static void* kisim_core(void* core);
    // Executes instructions while EXS says running, sleeps while it says
    // stopped, completes stops through state 3; returns 0 once the stop flag
    // is seen.
    int kisim_thread();
    // Signals the core condition under the core mutex, so that a thread that
    // has just found the core stopped cannot miss the wake-up. Callers change
    // EXS first (under the same mutex when the thread may be running).
    void wake();
    // The core mutex, taken by a thread other than the core's own: granted
    // between two instructions even while the core runs a long program.
    std::unique_lock<std::mutex> lock_from_outside();
    // Signals cond; called with mutex held (as lock_from_outside gives it).
    void notify_locked();
    // Tells the core thread to leave: stop flag and signal under the mutex.
    void request_stop();

private:
    // Executes instructions while the core runs, at most a batch, ending early
    // when the state leaves running, the thread is told to stop, or another
    // thread asks for the mutex (through lock_from_outside, or shown
    // sleeping on it by the mutex word `sleepers`, ki_mutex_word.h). Called
    // with mutex held.
    void run_batch(Instruction& inst, const int* sleepers);
    // The steps of run_batch, between its begin and end.
    void run_batch_steps(Instruction& inst, const int* sleepers);

    core_records_t* own_records = nullptr;
};
