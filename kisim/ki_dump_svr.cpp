// The register sections of a state dump: the card's node registers,
// privileged DMA and communication registers, and one core's registers.
#include <cstdio>
#include <string>

#include "kisim/ki_dump.h"
#include "kisim/ki_node.h"

namespace {

// A register line for a name built with one number.
void dump_numbered(FILE* f, const char* format, int n, data_t value)
{
    char name[32];
    // A name longer than 31 characters is cut to fit, so the buffer and its terminating NUL hold
    // for any number.
    std::snprintf(name, sizeof name, format, n);
    // dump_svr_sub takes a pointer; passing the value by copy lets callers hand in computed
    // results such as get_cr(n).
    dump_svr_sub(f, name, &value);
}

// With "  VM%02d_%03d", 3 and 7 the name becomes "  VM03_007".
void dump_numbered(FILE* f, const char* format, int n, int m, data_t value)
{
    char name[32];
    std::snprintf(name, sizeof name, format, n, m);
    dump_svr_sub(f, name, &value);
}

bool any_nonzero(const data_t* words, int n)
{
    for (int i = 0; i < n; ++i)
        if (words[i])
            return true;
    return false;
}

void dump_words(FILE* f, const data_t* words, int n)
{
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "            - %016llx\n", words[i]);
}

}  // namespace

void Node::dump_node_svr(const char* /*prefix*/, FILE* f)
{
    const system_common_reg_nonpre_t& r = *system_common_nonpre;
    dump_svr_sub(f, "STM", &r.STM);
    dump_svr_sub(f, "SYNC", &r.SYNC);
    dump_svr_sub(f, "TPHBP", &r.TPHBP);
    for (int i = 0; i < 16; ++i)
        dump_numbered(f, "TPHT%02d", i, r.TPHT[i]);
    dump_svr_sub(f, "PCIRCVSYC", &r.PCIRCVSYC);

    // Privileged DMA only where it holds something.
    if (any_nonzero(r.DMACTLP, 2)) {
        // One nonzero word is enough to write both, so a zero beside it still appears.
        std::fprintf(f, "          P_DMA_CTL:\n");
        dump_words(f, r.DMACTLP, 2);
    }
    for (int n = 0; n < PDMA_DESCRIPTORS; ++n) {
        // A descriptor of four zero words is left out, but the others keep their own index: with
        // only 0 and 5 in use, P_DMA_DSCR_005 directly follows P_DMA_DSCR_000.
        if (!any_nonzero(r.DMADESP[n], 4))
            continue;
        std::fprintf(f, "          P_DMA_DSCR_%03d:\n", n);
        dump_words(f, r.DMADESP[n], 4);
    }
    for (int n = 0; n < CR_COUNT; ++n)
        dump_numbered(f, "CR%04d", n, data_t(get_cr(n)));
}

// The scalar part is written unconditionally, in a fixed order; the two leading spaces in each
// name belong to the output.
void Core::dump_core_svr(const char* /*prefix*/, FILE* f, int skip_vector)
{
    const user_reg_pre_t& r = *user_pre;
    dump_svr_sub(f, "  USRCC", &r.USRCC);
    for (int i = 0; i < PMC_COUNT; ++i)
        dump_numbered(f, "  PMC%02d", i, r.PMC[i]);
    dump_svr_sub(f, "  PSW", &r.PSW);
    // EXS is read from user_nonpre, while the registers around it come from user_pre.
    dump_svr_sub(f, "  EXS", &user_nonpre->EXS);
    dump_svr_sub(f, "  IC", &r.IC);
    dump_svr_sub(f, "  ICE", &r.ICE);
    dump_svr_sub(f, "  VIXR", &r.VIXR);
    dump_svr_sub(f, "  VL", &r.VL);
    dump_svr_sub(f, "  SAR", &r.SAR);
    dump_svr_sub(f, "  PMMR", &r.PMMR);
    for (int i = 0; i < 4; ++i)
        dump_numbered(f, "  PMCR%01d", i, r.PMCR[i]);
    for (int i = 0; i < SCALAR_REGS; ++i)
        dump_numbered(f, "  SR%02d", i, r.SR[i]);
    // A nonzero skip_vector ends the section here, which leaves out CRD, JIDR and DIDR as well as
    // the mask and vector registers.
    if (skip_vector)
        return;

    // Masks one line per element, as the monitor reads them.
    for (int m = 0; m < MASK_REGS; ++m)
        for (int i = 0; i < VECTOR_ELEMENTS; ++i)
            dump_numbered(f, "  VM%02d_%03d", m, i, data_t(get_vmr(m, i)));
    // Every element is written whatever VL holds, giving VECTOR_REGS times VECTOR_ELEMENTS lines.
    for (int v = 0; v < VECTOR_REGS; ++v)
        for (int i = 0; i < VECTOR_ELEMENTS; ++i)
            dump_numbered(f, "  VR%02d_%03d", v, i, r.VR[v][i]);
    for (int i = 0; i < 4; ++i)
        dump_numbered(f, "  CRD%02d", i, system_protect_pre->CRD[i]);
    dump_svr_sub(f, "  JIDR", &system_protect_nonpre->JIDR);
    dump_svr_sub(f, "  DIDR", &system_protect_nonpre->DIDR);
}
