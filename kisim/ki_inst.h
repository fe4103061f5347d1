// The decoded instruction of a core and its dispatch.
//
// Each core thread owns one Instruction for its whole life. Every step clears
// it (opc_clear), fetches and decodes the word at IC into it (fetch), calls
// the execute function of the opcode through func_table and writes the trace
// line from it (dump). An execute function is a member template instantiated
// for one opcode (T_OPC); it reads its operands from the decoded fields and
// leaves the operands and the result it used in the trace slots.
#pragma once

#include <cstdio>
#include <utility>

#include "kisim/ki_exception.h"
#include "kisim/ki_inst_decode_cache.h"
#include "kisim/ki_inst_exec_table.h"
#include "kisim/ki_inst_fields.h"
#include "kisim/ki_opcodes.h"
#include "kisim/ki_types.h"

class Core;
class Memory;

// The execute families of the opcode list (the third column of KI_OPCODES).
enum class inst_family_t : unsigned char {
    execute_load, execute_store, execute_ts, execute_alu, execute_fpu, execute_ctrl,
    execute_jump, execute_vld, execute_vst, execute_vgt, execute_vsc, execute_vmop,
    execute_lvm, execute_vfmk, execute_vmv, execute_lvs, execute_vmrg, execute_valu,
    vector_fix_point, vector_floating_point, vector_iteration, vector_reduction,
};

// Address match of a store of size bytes at a: EXC_ADRM while bit 63 of SAR
// is set and a byte of the store lies in the 8-byte word SAR bits 62..3 name.
exe_except_t store_address_match(data_t sar, data_t a, unsigned size);

class Instruction : public inst_fields_t {
public:
    using exec_fn = ::exec_fn;

    // ---- Decoded fields: rewritten by every fetch --------------------------
    // The fields of the word are inherited from inst_fields_t. A batch's
    // step that ran an inline unit from the decode cache and ended plainly
    // leaves them an earlier word's: nothing reads them before the next
    // fetch rewrites them.
    data_t addr = 0;     // address of the instruction (IC when fetched)
    data_t pvl = 0;      // PVL32 when fetched
    run_fn execute = nullptr;   // what func_table runs for op, once fetched
    // Nonzero: the step of a batch runs the word as this inline unit
    // (ki_inst_inline_units.h).
    uint8_t inline_unit = 0;

    // Instructions run in this batch that PMC00 counts and no counter has
    // taken yet (see begin_batch).
    data_t uncounted = 0;

    // ---- Trace slots ----------------------------------------------------------
    // Zero at the start of a traced step and of exec, and filled by them; the
    // untraced steps of a batch, whose slots nobody reads, clear only vl
    // (the counters read it) and leave the rest as the instruction left them.
    data_t result = 0;   // the destination's value
    data_t yval = 0;     // operand values used
    data_t zval = 0;
    data_t vaddr = 0;    // effective address of a memory instruction
    data_t paddr = 0;    // its translated address
    data_t stride = 0;   // stride of a vector memory instruction
    data_t vl = 0;       // the VL used

    // ---- Kept before execution for the trace's register checks --------------
    data_t sx_before = 0;
    data_t vx_before[256] = {};

    // Execute function of each opcode; null for opcodes without one.
    exec_table_t func_table;

    // ---- Dispatch table (ki_inst_init.cpp) -----------------------------------
    // Fills func_table family by family; opcodes of families that are not
    // built stay empty, and executing them raises EXC_ILOP.
    void init_func();
    void init_func_arith();
    void init_func_mem();
    void init_func_jump();
    void init_func_ctrl();
    void init_func_vector();

    // ---- Decode and trace line (ki_inst_decode.cpp) --------------------------
    // Resets the trace slots (the step itself does where they are read).
    // The decoded fields are rewritten by every fetch, and cleared by a fetch
    // that cannot translate IC, so they need no clearing of their own on the
    // step's fast path.
    void opc_clear() { result = yval = zval = vaddr = paddr = stride = vl = 0; }
    // Zeroes addr, word and every decoded field.
    void clear_decoded();
    // Splits word into every decoded field (reads VIXR and PVL32).
    void decode(data_t word, const Core* core);
    void get_v_field(const Core* core);
    // The vector register numbers that vixr_regs marks, from VIXR. Inline
    // and without branches: every word with a 0xFF byte in d comes here,
    // scalar ones with a negative displacement too.
    void take_vixr_regs(data_t vixr)
    {
        const uint8_t v = vixr & 63;
        vx = (vixr_regs & 8) ? v : vx;
        vy = (vixr_regs & 4) ? v : vy;
        vz = (vixr_regs & 2) ? v : vz;
        vw = (vixr_regs & 1) ? v : vw;
    }
    // The trace line of the executed instruction.
    void dump(FILE* f) const;
    const char* trace_name() const;

    // ---- Execution step (ki_inst_step.h, ki_inst_exec.cpp) -------------------
    // exec is inline in ki_inst_step.h: include that where instructions run.
    // One step as a batch of its own, with the trace slots filled (the
    // debugger shows them).
    exe_except_t exec(Core* core);
    // A batch of steps of one core, during which nothing but the core's own
    // instructions runs (the core thread holds the core mutex): whether the
    // page of the last fetch still translates as it did is checked once for
    // the batch, since no instruction changes the ATB, the memory limit or
    // the permitted region. A step of the batch is exec_in_batch.
    //
    // Within a batch, the counters of the default modes are added up in
    // `uncounted` and stored at once by settle_counts: at the end of the
    // batch (end_batch), before an exception is folded, before any step
    // that counts otherwise or is watched, and before an instruction reads
    // the counters (SMIR, LHM of the register windows, the NOP snapshot).
    // Another thread sees them complete once it holds the core mutex, which
    // ends the batch (without it, it reads a running core's registers as
    // they happen to be).
    void begin_batch()
    {
        fetch_page.checked = false;
        // The table changes between batches only, never by an instruction:
        // the cache is brought up to date once for the batch.
        if (!decode_cache.follows(func_table.version())) [[unlikely]]
            decode_cache.empty(func_table.version(), execute_of(0));
    }
    [[gnu::always_inline]] exe_except_t exec_in_batch(Core* core);
    void end_batch(Core* core) { settle_counts(core); }
    // Stores the counts of the instructions the batch ran in the default
    // counter modes: PMC00 by one each, PMC02 by none (which still moves a
    // carry in bit 60 to the overflow bit). Adding n at once gives what n
    // single additions give, for the carry is taken at most once.
    void settle_counts(Core* core)
    {
        if (uncounted) [[unlikely]]
            store_counts(core);
    }
    exe_except_t fetch(Core* core);

    // ---- Performance counters (ki_inst_count.cpp) ----------------------------
    void update_pmc(Core* core);
    unsigned count_vx() const;
    unsigned count_fpec() const;
    unsigned count_vec() const;     // vector-element count
    unsigned count_vec2() const;    // second vector-element count
    unsigned count_vlec() const;
    unsigned count_vlxc() const;
    unsigned count_load() const;
    unsigned count_store() const;
    unsigned count_fmaec() const;
    unsigned count_fmaxc() const;
    bool is_vx_inst() const;
    bool is_packed() const;
    bool is_vfma() const;
    bool is_branch() const;
    bool is_packed_form() const { return cx && cx2; }
    // PMC05 (mode 8): op matches one of the four patterns of PMCR0.
    bool matches_pmcr0(data_t pmcr0) const;
    void convert_para(unsigned long long value, int mode);

    // ---- Execute families, one instance per opcode ---------------------------
    template <unsigned long long T_OPC> exe_except_t execute_alu(Core* core);
    // The bodies of the scalar integer instructions and of the branches, on
    // the fields of f, for the instruction at address `at` (ki_inst_alu.h,
    // ki_inst_jump.h); SLOTS: the trace slots are filled.
    template <unsigned long long T_OPC, bool SLOTS>
    exe_except_t alu(const inst_fields_t& f, data_t at, Core* core);
    template <unsigned long long T_OPC, bool SLOTS>
    exe_except_t branch(const inst_fields_t& f, data_t at, Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_fpu(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_load(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_store(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_ts(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_jump(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_ctrl(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_vld(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_vst(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_vgt(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_vsc(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_vmop(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_lvm(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_vfmk(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_vmv(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_lvs(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_vmrg(Core* core);
    template <unsigned long long T_OPC> exe_except_t execute_valu(Core* core);
    template <unsigned long long T_OPC> exe_except_t vector_fix_point(Core* core);
    template <unsigned long long T_OPC> exe_except_t vector_floating_point(Core* core);
    template <unsigned long long T_OPC> exe_except_t vector_iteration(Core* core);
    template <unsigned long long T_OPC> exe_except_t vector_reduction(Core* core);

    // Each family file installs its own instances (ki_inst_install.h); the
    // init_func_* above call the installers of the families that exist.
    void install_alu();
    void install_fpu();
    void install_load_store();
    void install_hostmem();
    void install_ts();
    void install_jump();
    void install_ctrl();
    // Vector families (kisim/vector/).
    void install_vector_moves();
    void install_vector_masks();
    void install_vector_memory();
    void install_vector_gathers();
    void install_vector_int();   // integer, logical, shift and fixed point
    void install_vector_fix();
    void install_vector_floating_point();
    void install_vector_iteration();
    void install_vector_reduction();

private:
    // The card page of the last fetch, so that a fetch from the same page
    // skips the translation. It is used only while everything the
    // translation and the memory checks read is as it was when it was filled.
    // The pointers lead to the words to compare in that core and its card,
    // which stay where they are for the core's life.
    struct fetch_page_t {
        const Core* core = nullptr;       // null: nothing cached
        data_t va_base = 0;               // logical address of the page
        const unsigned char* bytes = nullptr;   // the card page's data
        int dir = 0;                      // ATB directory that translated it
        const data_t* dir_reg = nullptr;  // that directory's word
        const data_t* entry_reg = nullptr;   // and the entry's
        const data_t* mem_limit_reg = nullptr;
        const Memory* mem = nullptr;
        data_t dir_word = 0;              // the values they held
        data_t entry_word = 0;
        data_t mem_limit = 0;
        data_t region_start = 0;
        data_t region_end = 0;
        bool checked = false;             // found unchanged in this batch
    };
    fetch_page_t fetch_page;
    inst_decode_cache_t decode_cache;

    // The fast path of fetch (ki_inst_fetch_fast.h): false, having changed
    // nothing, when it does not apply.
    bool fetch_fast(const Core* core);
    // decode of the word fetched from ic, through the cache of decoded words,
    // and the execute function of its opcode.
    void decode_cached(data_t ic, data_t word, const Core* core);
    // The cache's entry of the word at IC where the page of the last fetch
    // holds it and the entry is that word's; null otherwise. Changes nothing.
    const inst_decode_cache_t::entry_t* cached_entry(const Core* core);
    // The entry's word as the decoded instruction fetched from ic.
    void take_entry(const inst_decode_cache_t::entry_t& kept, data_t ic, const Core* core);
    // The number of op's inline unit when execute is the instance its family
    // installed, else 0; and the run of a kept word's nonzero unit, the word
    // fetched from `at` (both in ki_inst_inline_units.h).
    static uint8_t inline_unit_of(unsigned op, run_fn execute);
    [[gnu::always_inline]] exe_except_t run_inline_unit(const inst_decode_cache_t::entry_t& kept,
                                                        data_t at, Core* core);
    // What func_table runs for opcode op, unimplemented where it is empty.
    run_fn execute_of(unsigned op) const
    {
        if (const run_fn run = func_table.run_of(op))
            return run;
        return func_table[op] ? &run_table_entry : &run_member<&Instruction::unimplemented>;
    }
    // Runs what func_table holds for op (an entry assigned at run time).
    static exe_except_t run_table_entry(Instruction& inst, Core* core)
    {
        const exec_fn fn = std::as_const(inst.func_table)[inst.op];
        return (inst.*fn)(core);
    }

    bool fetch_cached(const Core* core, data_t va, data_t* w);
    // Whether everything the translation of the fetch page read is unchanged.
    bool fetch_page_unchanged(const Core* core) const;
    void remember_fetch_page(const Core* core, data_t va, data_t pa);

    // exec's body; WATCHED: a trace file may be open or one-step mode on.
    // SLOTS: the trace slots are cleared and filled (always when WATCHED).
    // The common forms are inlined, the watched one is called.
    template <bool WATCHED, bool SLOTS> [[gnu::always_inline]] exe_except_t step(Core* core);
    [[gnu::noinline]] exe_except_t step_watched(Core* core);
    exe_except_t unimplemented(Core* core);
    exe_except_t finish_fetch_fault(exe_except_t fe, FILE* trace);
    exe_except_t fold_exception(Core* core, exe_except_t exc, FILE* trace);
    void keep_before(const Core* core);
    void trace_checks(const Core* core, FILE* f) const;
    void count_completed(Core* core, exe_except_t exc);
    void store_counts(Core* core);
};
