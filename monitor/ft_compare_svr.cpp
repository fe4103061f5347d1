// Comparison of a card's node registers: DMA descriptors and controls, the
// node registers, communication registers and counters and the PCIATB
// control word, each compared when the expected section names it (its mark
// in the control model).
#include <cstdio>
#include <string>

#include "kisim/ki_node.h"
#include "monitor/ft_compare_common.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"

namespace {

// With these bounds the descriptor row 2 * c + ch below runs from 0 to 2 * 17 + 1 = 35, so a
// change here must fit the register arrays too.
constexpr int DMA_CORES = 18;
constexpr int DMA_CHANNELS = 2;

// Carries what must last from one register to the next: the running result and the held
// comparator. It keeps references to the Util and the report and a pointer from expd_section, so
// it has to be used while those still exist. A walk that compares nothing ends with result 1.
class NodeRegisterWalk {
public:
    NodeRegisterWalk(Util& util, const YamlNode& node_section, std::ostringstream& report)
        : util_(util), expd_(expd_section(node_section, "NODE_SVR")), report_(report)
    {
    }

    void compare(const std::string& name, data_t expected, data_t actual, const std::string& comparator = "")
    {
        // The results are multiplied, so one 0 fixes the outcome at 0 while later registers are
        // still compared and can still report.
        result_ *= util_.compare_user_reg(name.c_str(), &expected, &actual, report_, comparator, ~0ull, 0);
    }

    // Steps with the comparator held between registers: a key found
    // replaces it, a key missing keeps it.
    void compare_held(const std::string& name, data_t expected, data_t actual)
    {
        // The update comes first, so a comparator found under this register's own name already
        // applies to it.
        update_held_comparator(util_, expd_, name, held_);
        compare(name, expected, actual, held_);
    }

    int result() const { return result_; }

private:
    Util& util_;
    const YamlNode* expd_;
    std::ostringstream& report_;
    // Empty until a key is found, which gives the same comparison as compare with its default
    // argument.
    std::string held_;
    int result_ = 1;
};

}  // namespace

// Takes marks from the control model and values from the expected and actual models, and passes
// each marked register to one walk. The order of the blocks is the order in which registers are
// compared. A mismatch does not stop the walk; it only turns the returned 1 into 0.
int FT_Monitor::compare_node_svr(Node* expected, Node* actual, const YamlNode& node_section,
                                 std::ostringstream& report)
{
    util->output_mes("-- %s --\n", "compare_node_svr");
    const Node* control = control_model(expected, actual);
    if (control == nullptr)
        return 1;   // nothing marked, nothing compared
    const system_common_reg_nonpre_t& e = *expected->system_common_nonpre;
    const system_common_reg_nonpre_t& a = *actual->system_common_nonpre;
    const system_common_reg_nonpre_t& m = *control->system_common_nonpre;
    NodeRegisterWalk walk(*util, node_section, report);
    const char channel_letter[DMA_CHANNELS] = {'H', 'E'};

    // User DMA descriptors: all four words when word 0 is marked.
    for (int c = 0; c < DMA_CORES; ++c)
        for (int n = 0; n < UDMA_DESCRIPTORS; ++n)
            for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
                // The descriptor array interleaves the two channels of a core in one index: core 3
                // has row 6 for 'H' and row 7 for 'E'. DMACTL and DMAJIDR keep core and channel as
                // separate indices.
                const int k = 2 * c + ch;
                if (!marked(m.DMADES.desc[k][n][0]))
                    continue;
                for (int w = 0; w < 4; ++w)
                    walk.compare(text_of("DMA_DSCR_%c%02d_[%d][%d]", channel_letter[ch], c, n, w),
                                 e.DMADES.desc[k][n][w], a.DMADES.desc[k][n][w]);
            }
    for (int c = 0; c < DMA_CORES; ++c)
        for (int ch = 0; ch < DMA_CHANNELS; ++ch) {
            // The mark of word 0 decides for both control words; a mark on word 1 alone compares
            // nothing.
            if (!marked(m.UDMA[c].DMACTL[ch][0]))
                continue;
            for (int w = 0; w < 2; ++w)
                walk.compare(text_of("DMA_CTL_%c%02d_[%d]", channel_letter[ch], c, w), e.UDMA[c].DMACTL[ch][w],
                             a.UDMA[c].DMACTL[ch][w]);
        }
    for (int c = 0; c < DMA_CORES; ++c)
        for (int ch = 0; ch < DMA_CHANNELS; ++ch)
            if (marked(m.UDMA[c].DMAJIDR[ch]))
                walk.compare(text_of("DMA_JIDR_%c%02d", channel_letter[ch], c), e.UDMA[c].DMAJIDR[ch],
                             a.UDMA[c].DMAJIDR[ch]);

    // Privileged DMA.
    for (int n = 0; n < PDMA_DESCRIPTORS; ++n) {
        if (!marked(m.DMADESP[n][0]))
            continue;
        for (int w = 0; w < 4; ++w)
            walk.compare(text_of("P_DMA_DSCR[%d][%d]", n, w), e.DMADESP[n][w], a.DMADESP[n][w]);
    }
    // As with the user controls, only word 0 is asked for its mark.
    if (marked(m.DMACTLP[0]))
        for (int w = 0; w < 2; ++w)
            walk.compare(text_of("P_DMA_CTL[%d]", w), e.DMACTLP[w], a.DMACTLP[w]);

    // Node registers.
    if (marked(m.SYNC)) walk.compare("SYNC", e.SYNC, a.SYNC);
    if (marked(m.PCIRCVSYC)) walk.compare("PCIRCVSYC", e.PCIRCVSYC, a.PCIRCVSYC);
    if (marked(m.TPHBP)) walk.compare("TPHBP", e.TPHBP, a.TPHBP);
    for (int i = 0; i < 16; ++i)
        if (marked(m.TPHT[i]))
            walk.compare(text_of("TPHT[%02d]", i), e.TPHT[i], a.TPHT[i]);
    // The marks are read straight from the paged array, where register i is entry i % CR_PER_PAGE
    // of page i / CR_PER_PAGE; the values come through get_cr, which takes the flat number.
    const system_common_reg_pre_t& cr_marks = *control->system_common_pre;
    for (int i = 0; i < CR_COUNT; ++i)
        if (marked(cr_marks.CR[i / CR_PER_PAGE].reg[i % CR_PER_PAGE]))
            walk.compare(text_of("P_CR[%04d]", i), static_cast<data_t>(expected->get_cr(i)),
                         static_cast<data_t>(actual->get_cr(i)));
    // Ascending order matters because the comparator is held: one found for CPMC003 also serves a
    // marked CPMC004 without a key. An unmarked counter is passed over before its key is looked
    // up, so it cannot change the held comparator.
    for (int i = 0; i < 256; ++i)
        if (marked(m.CPMC[i]))
            walk.compare_held(text_of("CPMC%03d", i), e.CPMC[i], a.CPMC[i]);
    for (int i = 0; i < 32; ++i)
        if (marked(m.CPMMR[i]))
            walk.compare(text_of("CPMMR[%02d]", i), e.CPMMR[i], a.CPMMR[i]);
    for (int i = 0; i < 4; ++i)
        if (marked(m.PCISYAR[i]))
            walk.compare(text_of("PCISYAR[%01d]", i), e.PCISYAR[i], a.PCISYAR[i]);
    for (int i = 0; i < 4; ++i)
        if (marked(m.PCISYMR[i]))
            walk.compare(text_of("PCISYMR[%01d]", i), e.PCISYMR[i], a.PCISYMR[i]);
    for (int i = 0; i < 4; ++i)
        if (marked(m.INTVEC[i]))
            walk.compare(text_of("INTVEC[%01d]", i), e.INTVEC[i], a.INTVEC[i]);
    for (int i = 0; i < 2; ++i)
        if (marked(m.PCIEXC[i]))
            walk.compare(text_of("PCIEXC[%03d]", i), e.PCIEXC[i], a.PCIEXC[i]);
    // Shares the held comparator with the counters, so without a key of its own STM is compared
    // with whatever the last marked CPMC left; moving this block would change that.
    if (marked(m.STM))
        walk.compare_held("STM", e.STM, a.STM);
    // The PCIATB control word is written for every test; it is compared
    // only where the expected section names it.
    if (marked(cr_marks.PCIATBA))
        walk.compare("PCIATBA", expected->system_common_pre->PCIATBA, actual->system_common_pre->PCIATBA);
    return walk.result();
}
