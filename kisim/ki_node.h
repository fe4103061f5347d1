// One simulated card: its cores, its memory, its card register records and
// the views through which the rest of the system reaches them - the register
// windows byte by byte, the communication registers and their function
// window, the DMAATB and PCIATB translations and the multi-card access.
//
// The records either live in the card or are placed over a caller's buffers
// laid out like the BAR2 and BAR4 windows; a placed card never frees them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "kisim/ki_atb.h"
#include "kisim/ki_comm_regs.h"
#include "kisim/ki_core.h"
#include "kisim/ki_exception.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_regs.h"
#include "kisim/ki_types.h"

// Peer cards reachable by the multi-card access.
constexpr int MAX_NODES = 8;

// The communication-register function window, in BAR4 offsets.
constexpr unsigned long long CR_WINDOW_BEGIN = 0x280000;
constexpr unsigned long long CR_WINDOW_END = 0x2C0000;   // one past

// Memory limit of a card before its region is set: the span of the page table.
constexpr unsigned long long DEFAULT_MEM_LIMIT = MEM_TABLE_SPAN;

struct node_records_t;
class Instruction;

class Node {
public:
    unsigned char launched[MAX_CORES] = {};       // core thread started
    void (*dma_int_handler_a)(tq_node*, void*) = nullptr;   // privileged DMA done
    void* dma_int_handler_arg = nullptr;
    unsigned long long bar2;                      // bases given, 0 = private records
    unsigned long long bar4;
    uint32_t logical_core[MAX_CORES];             // the monitor's number of each core
    uint8_t dma_stop = 0;                         // nonzero ends the DMA thread
    std::string name;                             // "Exp" = a card without threads
    uint32_t node_num = 0;                        // card number
    uint32_t num_cores;
    Core* cores[MAX_CORES] = {};
    Node* peers[MAX_NODES] = {};                  // cards reached by multi_tq_access
    Node* control = nullptr;                      // the card's control model ("Cnt")
    std::thread core_threads[MAX_CORES];
    std::thread dma_thread;
    // The DMA thread runs its passes under mutex and sleeps on cond.
    std::condition_variable cond;
    std::mutex mutex;
    // Guards the communication registers, which every core, the DMA engines
    // and the register windows share. A leaf lock: taken after any core,
    // card or Memory mutex that the caller holds, and nothing is locked
    // while it is held.
    mutable std::mutex cr_mutex;
    system_common_reg_pre_t* system_common_pre;     // PCIATB, DMAATB, CRs
    // The communication registers of system_common_pre under cr_mutex; every
    // core holds the same handle.
    comm_regs_t comm_regs;
    system_common_reg_nonpre_t* system_common_nonpre;   // node registers, DMA
    Memory* mem;
    FILE* log_file = nullptr;
    // The shared writable-bit masks, one per record.
    const user_reg_pre_t* mask_user_pre = nullptr;
    const user_reg_nonpre_t* mask_user_nonpre = nullptr;
    const system_protect_reg_pre_t* mask_system_protect_pre = nullptr;
    const system_protect_reg_nonpre_t* mask_system_protect_nonpre = nullptr;
    const system_common_reg_pre_t* mask_system_common_pre = nullptr;
    const system_common_reg_nonpre_t* mask_system_common_nonpre = nullptr;
    void (*exception_handler)(tq_node*) = nullptr;
    void (*dma_int_handler)(tq_node*) = nullptr;
    // One past the last usable card address; until a region is set, the span
    // of the page table.
    unsigned long long mem_limit = DEFAULT_MEM_LIMIT;
    data_t intvec_mask = ~0ull;                   // interrupt-vector mask word
    data_t dmaatb_jid[16] = {};                   // DMAATB job-id words

    // Builds min(ncores, 18) cores and the card memory, clears the records,
    // halts every DMA engine and points at the shared masks. Starts no thread.
    Node(int ncores, std::string mode, unsigned long long bar2, unsigned long long bar4);
    // Tells the threads that were started to stop and joins them, deletes the
    // cores and the memory, frees private records, closes the log.
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    void init_reg_mask();
    // The card log := path opened for writing, line-buffered; a log already
    // open is closed first (under the card mutex: never call it holding that).
    // Returns 1 when the new file opened and the log it replaced was written
    // whole; otherwise 0 with errno the reason, the replaced log's failure
    // before the open's (log_file tells whether the new file opened).
    int open_log(const char* path);
    void set_dma_int_handler_a(void (*handler)(tq_node*, void*), void* arg);

    // Zeroes both card records; the interrupt-vector mask becomes all ones.
    void clear_svr();
    // Every DMA engine halted (run bit clear, halted bit set), as a new card
    // has them.
    void halt_dma_engines();

    // The core in window slot c (0..31), or null when the card has none there.
    Core* core_at(unsigned c) const { return c < num_cores ? cores[c] : nullptr; }

    // Communication register n (0..1023); others read 0 and store nothing
    // (set_cr then returns 0, else 1).
    long long get_cr(int n) const;
    int set_cr(int n, unsigned long long v);
    // Read-modify-write of register n as one step (comm_regs_t::update).
    template <typename F>
    void update_cr(int n, F&& f) { comm_regs.update(n, std::forward<F>(f)); }

    // The communication-register function window (BAR4 0x280000..0x2BFFFF):
    // bits 11:8 choose the operation, see ki_cr_window.cpp. EXC_ILSA for an
    // address outside the window, unaligned, or with an unknown operation.
    exe_except_t read_cr_data(unsigned long long addr, unsigned long long* out);
    exe_except_t write_cr_data(unsigned long long addr, unsigned long long v);

    // Byte view of the BAR2 (space 2) and BAR4 (space 4) windows, most
    // significant byte at the lowest address; see ki_reg_window.cpp.
    exe_except_t read_gs_data(unsigned long long addr, unsigned long long* out, unsigned size,
                              unsigned unused, unsigned space);
    exe_except_t write_gs_data(unsigned long long addr, unsigned long long value, unsigned size,
                               unsigned space, int force);

    // Wide view of the same windows for the DMA engines, which move long
    // runs of whole units. A stretch is the part of [addr, addr + max_len)
    // that units of read_gs_data (any size) or of 8-byte write_gs_data
    // without force cross like plain memory, the bytes in address order;
    // its len is 0 when the unit at addr needs the byte view. A write
    // stretch holds only when it is taken: a later change of a core's state
    // is not seen.
    struct gs_stretch_t {
        unsigned char* bytes = nullptr;        // in a record; for a read, null: the bytes read 0
        const unsigned char* mask = nullptr;   // for a write, the writable bits of those bytes
        bool stored = true;                    // for a write, false: the bytes are never stored
        bool cr = false;                       // reaches the communication registers (cr_mutex)
        std::size_t len = 0;
    };
    gs_stretch_t read_gs_stretch(unsigned long long addr, std::size_t max_len, unsigned space) const;
    gs_stretch_t write_gs_stretch(unsigned long long addr, std::size_t max_len, unsigned space) const;

    // Privileged DMA descriptor idx (0..127) and control words, unmasked;
    // a bad idx stores nothing.
    void update_pdma_dsc(const data_t* desc, int idx);
    void update_pdma_ctl_reg(const data_t* ctl);

    // DMAATB lookup for job id jid; *type receives the entry's address space.
    unsigned long long addressTranslation(unsigned char jid, unsigned long long va, bool is_write,
                                          unsigned long long* exc, unsigned* type);
    // The page-size code (0..3) of a valid directory of job id jid covering
    // va, else 4.
    int hitDMAATBDirectory(unsigned char jid, const tq_atb_dir_t* dir, unsigned long long va) const;
    // The two steps of addressTranslation: the first directory of job id
    // jid that covers va (-1 when none does), and the translation through
    // directory d. Directories span 1 MiB or more at aligned addresses, so
    // every va of one aligned 1 MiB finds the same directory.
    int dmaatb_directory(unsigned char jid, unsigned long long va) const;
    unsigned long long translate_dmaatb(int d, unsigned long long va, bool is_write, unsigned long long* exc,
                                        unsigned* type) const;
    // Address space of va under the job id of core slot core, channel ch;
    // 0 when nothing matched.
    unsigned judge_gx_address_type(unsigned long long va, int core, int ch);
    // PCIATB lookup of a BAR01 offset; raises nothing.
    unsigned long long addressTranslationPCIATB(unsigned long long offset, bool is_write,
                                                unsigned long long* exc) const;
    // Stores DMAATB directory i (0..255) and its 256 entries through the
    // writable-bit masks; returns 1, or 0 storing nothing for a bad i.
    int update_dmaatb(const tq_atb_dir_t* dir, const tq_atb_entry_t* entries, int i);
    // The PCIATB is loaded through the register images; this stores nothing
    // and returns 1.
    int update_pciatb(const tq_pciatb_entry_t* entries, int n);
    // EXC_ILSA when two valid directories cover the same addresses.
    exe_except_t check_dmaatb_integrity();

    // ---- Threads (ki_thread.cpp) -----------------------------------------
    // Starts core i's thread unless it was started before (once per card
    // life); a failed start is reported on standard error. Returns 0.
    int launch_core(int i);
    // Thread entry of the DMA thread: runs dma_loop on the Node* argument.
    static void* dma_loop_pseudo(void* node);
    // Sleeps on the card condition until an engine has work or the DMA stop
    // flag is set; runs one pass of the engines per wake-up.
    void dma_loop();
    // The stop protocol for every thread of the card: each core's and the
    // DMA stop flag set, and their conditions signalled, under the matching
    // mutex. The destructor runs it before joining.
    void stop_threads();

    // Wakes the DMA thread when some engine has work: after a caller changed
    // DMA registers. The _locked form is for callers already holding mutex.
    void notify_dma();
    void notify_dma_locked();

    // ---- DMA engines --------------------------------------------------------
    // True when some engine needs the DMA thread (updates the halted bits).
    bool dma_ready();
    // One pass over all engines, with the card mutex held (the interrupt
    // handlers run with it released). Returns the OR of the exception words
    // of the descriptors executed.
    exe_except_t dma_execute();
    // Executes descriptor idx (0..127) of one engine: a user engine (core,
    // channel) when kind is "DMA", else the privileged engine. *exc (zeroed
    // by the caller) receives the folded exception word. Returns 0, changing
    // nothing, when the descriptor is not armed or an argument is out of
    // range; else 1, with the descriptor finished (status 14).
    int dma_transfer(const char* kind, int idx, exe_except_t* exc, int core, int channel);

    // ---- State dumps (ki_dump*.cpp) -----------------------------------------
    // Writes the card and core `core` as a test description: "<prefix>.yaml"
    // and its "_atb", "_dmaatb" and "_pciatb" companions. Prints the prefix's
    // file name on standard output. Writes nothing when the main file cannot
    // be created or the card has no such core.
    void dump_yaml(const char* prefix, int core);
    // The node-register section and the card-memory section of the test
    // description (the prefix is not used).
    void dump_node_svr(const char* prefix, FILE* f);
    void dump_memory(const char* prefix, FILE* f);
    // The DMAATB (directories 0..31) and PCIATB description files; nothing
    // is written when the file cannot be created.
    void dump_dmaatb(const char* path);
    void dump_pciatb(const char* path);

    // ---- Debugger (ki_debug*.cpp) ------------------------------------------
    // An interactive session on core 0, executing with inst (its execute
    // table filled), reading commands from standard input and answering on
    // standard output. Returns when the user leaves (*exc_out := EXC_INLM,
    // also at the end of the input) or when an executed instruction raises
    // an exception (*exc_out := its word, which is also ORed into EXS).
    void debugger_main(Instruction* inst, exe_except_t* exc_out);
    void debugger_main(Instruction* inst, exe_except_t* exc_out, std::istream& in,
                       std::ostream& out);

    // An access of size bytes to another card's memory, registers or
    // communication registers, or to host memory; see ki_multi_tq.cpp.
    unsigned long long multi_tq_access(unsigned long long va, unsigned long long addr,
                                       unsigned long long value, unsigned size, int is_write,
                                       unsigned long long* exc);

private:
    node_records_t* own_records = nullptr;
};
