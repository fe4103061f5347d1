// Comparison of one core's registers. In the normal mode a register is
// compared when the expected section names it; in the forced mode (the
// section expects nothing and force_compare is set) every register is
// compared, the performance counters by what their selectors count.
#include <string>

#include "kisim/ki_node.h"
#include "monitor/ft_compare_common.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"

namespace {

// The 4-bit selector of counter i in PMMR: PMC00 uses bits 63..60, PMC15
// bits 3..0, and PMC16..PMC20 wrap round to the fields of PMC00..PMC04.
unsigned counter_selector(data_t pmmr, int i)
{
    const int position = ((60 - 4 * i) % 64 + 64) % 64;
    return static_cast<unsigned>(pmmr >> position) & 0xF;
}

// Whether the forced mode compares counter i under selector s: the counters
// whose event the selector makes predictable.
bool forced_counter_compared(int i, unsigned s)
{
    if (i <= 2 || i >= 16)
        return true;
    switch (i) {
    case 3: return s == 0;
    case 5: return s == 8;
    case 6: return s == 0 || s == 8;
    case 9: return s == 1 || s == 2;
    case 10: return s == 1;
    case 11:
    case 13: return s == 0 || s == 2;
    default: return false;
    }
}

class CoreRegisterWalk {
public:
    CoreRegisterWalk(Util& util, bool forced, const YamlNode* expd, std::ostringstream& report)
        : util_(util), forced_(forced), expd_(expd), report_(report)
    {
    }

    bool selected(data_t mark) const { return forced_ || marked(mark); }

    void compare(const std::string& name, data_t expected, data_t actual, const std::string& comparator = "",
                 data_t mask = ~0ull, int flag = 0)
    {
        result_ *= util_.compare_user_reg(name.c_str(), &expected, &actual, report_, comparator, mask, flag);
    }

    // A register compared with the comparator held across USRCC and the
    // scalar registers; the key is only looked up when the register is
    // compared.
    void compare_held(const std::string& name, const std::string& key, data_t mark, data_t expected,
                      data_t actual)
    {
        if (!selected(mark))
            return;
        update_held_comparator(util_, expd_, key, held_);
        compare(name, expected, actual, held_);
    }

    void compare_if_selected(const std::string& name, data_t mark, data_t expected, data_t actual)
    {
        if (selected(mark))
            compare(name, expected, actual);
    }

    int result() const { return result_; }

private:
    Util& util_;
    bool forced_;
    const YamlNode* expd_;
    std::ostringstream& report_;
    std::string held_;
    int result_ = 1;
};

}  // namespace

int FT_Monitor::compare_core_svr(Node* expected, Node* actual, int core, const YamlNode& core_section,
                                 std::ostringstream& report)
{
    util->output_mes("PXR: Comparing Node%d.Core%d SVR... \n", static_cast<int>(expected->node_num), core);
    const Node* control = control_model(expected, actual);
    if (control == nullptr || core < 0 || expected->core_at(core) == nullptr ||
        actual->core_at(core) == nullptr || control->core_at(core) == nullptr) {
        util->output_err("PXR: [Error] %s: no core %d to compare\n", FT_NAME.c_str(), core);
        return 0;
    }
    Core& exp_core = *expected->cores[core];
    const Core& act_core = *actual->cores[core];
    const Core& mark_core = *control->cores[core];
    user_reg_pre_t& e = *exp_core.user_pre;
    const user_reg_pre_t& a = *act_core.user_pre;
    const user_reg_pre_t& m = *mark_core.user_pre;

    const YamlNode* expd = expd_section(core_section, "CORE_SVR");
    const bool forced = expd == nullptr && (mode & mode_bit(MODE_BIT_FORCE_COMPARE)) != 0;
    CoreRegisterWalk walk(*util, forced, expd, report);

    walk.compare_held("USRCC", "USRCC", m.USRCC, e.USRCC, a.USRCC);

    // A counter is reported by the name a test document gives it, in
    // both modes.
    for (int i = 0; i < PMC_COUNT; ++i) {
        const std::string name = text_of("PMC%02d", i);
        if (forced) {
            const unsigned s = counter_selector(e.PMMR, i);
            if (s > 3 && s != 8)
                e.PMC[i] = 0;   // the counter counts nothing the test can predict
            if (forced_counter_compared(i, s))
                walk.compare(name, e.PMC[i], a.PMC[i]);
            continue;
        }
        const YamlNode* value = expd != nullptr ? expd->find(name) : nullptr;
        if (marked(m.PMC[i]) && value != nullptr)
            walk.compare(name, e.PMC[i], a.PMC[i], value->is_scalar() ? util->make_comparator4SVR(value->str()) : "");
    }

    if (walk.selected(m.PSW))
        walk.compare("PSW", e.PSW, a.PSW, "", act_core.psw_compare_mask);

    const data_t exs_mark = mark_core.user_nonpre->EXS;
    if (marked(exs_mark) || (forced && act_core.still == 0))
        walk.compare("EXS", exp_core.user_nonpre->EXS, act_core.user_nonpre->EXS, "", act_core.exs_compare_mask,
                     static_cast<int>(exs_mark & 1));

    walk.compare("IC", e.IC, a.IC);   // the report shows it; it never fails

    walk.compare_if_selected("VIXR", m.VIXR, e.VIXR, a.VIXR);
    walk.compare_if_selected("VL", m.VL, e.VL, a.VL);
    walk.compare_if_selected("PVL32", m.PVL32, e.PVL32, a.PVL32);
    walk.compare_if_selected("PVL16", m.PVL16, e.PVL16, a.PVL16);
    walk.compare_if_selected("SAR", m.SAR, e.SAR, a.SAR);
    walk.compare_if_selected("PMMR", m.PMMR, e.PMMR, a.PMMR);
    for (int i = 0; i < 4; ++i)
        walk.compare_if_selected(text_of("PMCR[%01d]", i), m.PMCR[i], e.PMCR[i], a.PMCR[i]);
    // Names are made only for the registers compared: a test names a few of
    // the 16,384 vector elements.
    for (int i = 0; i < SCALAR_REGS; ++i)
        if (walk.selected(m.SR[i]))
            walk.compare_held(text_of("SR[%02d]", i), text_of("SR%02d", i), m.SR[i], e.SR[i], a.SR[i]);

    // A mask word is compared whole when any of its 64 elements is named.
    for (int r = 0; r < MASK_REGS; ++r)
        for (int w = 0; w < MASK_WORDS; ++w)
            if (forced || m.VM[r][w] != 0)
                walk.compare(text_of("VM[%02d][%02d]", r, w), e.VM[r][w], a.VM[r][w]);
    for (int r = 0; r < VECTOR_REGS; ++r)
        for (int i = 0; i < VECTOR_ELEMENTS; ++i)
            if (walk.selected(m.VR[r][i]))
                walk.compare(text_of("VR[%02d][%03d]", r, i), e.VR[r][i], a.VR[r][i]);

    const system_protect_reg_pre_t& ep = *exp_core.system_protect_pre;
    const system_protect_reg_pre_t& ap = *act_core.system_protect_pre;
    const system_protect_reg_pre_t& mp = *mark_core.system_protect_pre;
    if (!forced)
        for (int i = 0; i < 4; ++i)
            if (marked(mp.CRD[i]))
                walk.compare(text_of("CRD[%d]", i), ep.CRD[i], ap.CRD[i]);

    const system_protect_reg_nonpre_t& en = *exp_core.system_protect_nonpre;
    const system_protect_reg_nonpre_t& an = *act_core.system_protect_nonpre;
    const system_protect_reg_nonpre_t& mn = *mark_core.system_protect_nonpre;
    walk.compare_if_selected("JIDR", mn.JIDR, en.JIDR, an.JIDR);
    walk.compare_if_selected("DIDR", mn.DIDR, en.DIDR, an.DIDR);
    walk.compare_if_selected("EXSRAR", mn.EXSRAR, en.EXSRAR, an.EXSRAR);
    walk.compare_if_selected("HCR", mn.HCR, en.HCR, an.HCR);
    walk.compare_if_selected("ICE", m.ICE, e.ICE, a.ICE);
    return walk.result();
}
