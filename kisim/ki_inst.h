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

#include "kisim/ki_exception.h"
#include "kisim/ki_opcodes.h"
#include "kisim/ki_types.h"

class Core;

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

class Instruction {
public:
    using exec_fn = exe_except_t (Instruction::*)(Core*);

    // ---- Decoded fields: rewritten by every fetch --------------------------
    data_t addr = 0;     // address of the instruction (IC when fetched)
    data_t word = 0;     // the instruction word
    data_t op = 0;       // bits 63..56
    data_t x = 0;        // bits 55..48
    data_t y = 0;        // bits 47..40
    data_t z = 0;        // bits 39..32
    data_t d = 0;        // bits 31..0
    data_t sx = 0;       // x & 63: destination (source of a store)
    data_t sy = 0;       // y & 127: register number or 7-bit immediate
    data_t sz = 0;       // z & 127: register number or M-immediate
    data_t cx = 0;       // x bit 7
    data_t cy = 0;       // y bit 7: y names a register
    data_t cz = 0;       // z bit 7: z names a register
    data_t cx2 = 0;      // x bit 6
    data_t cs = 0;       // x bit 5
    data_t cs2 = 0;      // x bit 4
    data_t bcf = 0;      // x & 15: branch condition
    data_t vm = 0;       // x & 15: mask register
    data_t rz = 0;       // z & 15: rounding field
    data_t z0 = 0;       // z bit 0
    data_t ycp = 0;      // z bit 6
    data_t vx = 0;       // vector register numbers from the bytes of d,
    data_t vy = 0;       //   0xFF meaning the one in VIXR
    data_t vz = 0;
    data_t vw = 0;
    data_t sd = 0;       // d & 63
    data_t pk = 0;       // d bit 0
    data_t d2 = 0;       // d & 2
    data_t cw = 0;       // d bit 7
    data_t cw2 = 0;      // d bit 6
    data_t cfw = 0;      // d & 15
    data_t vlfa = 0;     // d bit 8
    data_t pvl = 0;      // PVL32 when fetched

    // ---- Trace slots: zero at the start of a step ---------------------------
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
    exec_fn func_table[256] = {};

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
    // Resets the trace slots before a step. The decoded fields are rewritten
    // by every fetch, and cleared by a fetch that cannot translate IC, so
    // they need no clearing of their own on the step's fast path.
    void opc_clear();
    // Zeroes addr, word and every decoded field.
    void clear_decoded();
    // Splits word into every decoded field (reads VIXR and PVL32).
    void decode(data_t word, const Core* core);
    void get_v_field(const Core* core);
    // The trace line of the executed instruction.
    void dump(FILE* f) const;
    const char* trace_name() const;

    // ---- Execution step (ki_inst_exec.cpp) -----------------------------------
    exe_except_t exec(Core* core);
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

private:
    // The card page of the last fetch, so that a fetch from the same page
    // skips the translation. It is used only while everything the
    // translation and the memory checks read is as it was when it was filled.
    struct fetch_page_t {
        const Core* core = nullptr;       // null: nothing cached
        data_t va_page = 0;               // logical address >> PAGE_BITS
        const unsigned char* bytes = nullptr;   // the card page's data
        int dir = 0;                      // ATB directory that translated it
        int entry = 0;
        data_t dir_word = 0;
        data_t entry_word = 0;
        data_t mem_limit = 0;
        data_t region_start = 0;
        data_t region_end = 0;
    };
    fetch_page_t fetch_page;

    bool fetch_cached(const Core* core, data_t va, data_t* w) const;
    void remember_fetch_page(const Core* core, data_t va, data_t pa);

    exe_except_t unimplemented(Core* core);
    exe_except_t finish_fetch_fault(exe_except_t fe, FILE* trace);
    void fold_exception(Core* core, exe_except_t& exc, FILE* trace);
    void keep_before(const Core* core);
    void trace_checks(const Core* core, FILE* f) const;
    void count_completed(Core* core, exe_except_t exc);
};
