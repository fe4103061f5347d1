// The register checks of the execution trace: warnings for destination
// registers that an instruction left as they were.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_table.h"

namespace {

struct op_range {
    unsigned first;
    unsigned last;
};

constexpr std::array<bool, 256> op_set(std::initializer_list<op_range> ranges)
{
    std::array<bool, 256> t{};
    for (op_range r : ranges)
        for (unsigned op = r.first; op <= r.last; ++op)
            t[op] = true;
    return t;
}

// Instructions whose scalar destination is checked.
constexpr std::array<bool, 256> scalar_checked = op_set({
    {15, 15}, {31, 31}, {43, 43}, {45, 47}, {56, 57}, {59, 59}, {62, 62}, {68, 79}, {84, 95},
    {100, 104}, {106, 111}, {116, 120}, {122, 127}, {158, 158}, {164, 167}});

// Instructions whose vector destination is checked.
constexpr std::array<bool, 256> vector_checked = op_set({
    {136, 139}, {141, 141}, {143, 143}, {152, 157}, {159, 159}, {168, 168}, {170, 173},
    {184, 189}, {196, 207}, {212, 222}, {225, 239}, {241, 248}, {250, 252}, {254, 255}});

// Reductions write element 0 only; the maximum searches also element 4.
constexpr std::array<bool, 256> reduction_to_0 = op_set({
    {136, 137}, {152, 152}, {170, 170}, {234, 234}, {236, 236}});
constexpr std::array<bool, 256> reduction_to_0_4 = op_set({{171, 171}, {173, 173}, {187, 187}});

// Instructions that write every element whatever the mask.
constexpr std::array<bool, 256> writes_unmasked = op_set({
    {206, 207}, {222, 222}, {238, 239}, {254, 255}, {214, 214}, {188, 188}, {141, 141},
    {156, 156}});

struct unchanged_t {
    int element;
    data_t value;
};

// Writes a list ordered by element number as runs. A run of the whole list
// is consecutive elements; a run of a half list must also hold one value.
void write_runs(FILE* f, const char* name, int vx, const std::vector<unchanged_t>& list,
                const char* half)
{
    for (std::size_t a = 0; a < list.size();) {
        std::size_t b = a;
        while (b + 1 < list.size() && list[b + 1].element == list[b].element + 1 &&
               (!half || list[b + 1].value == list[a].value))
            ++b;
        const int first = list[a].element;
        const int last = list[b].element;
        const data_t v = list[b].value;
        if (!half) {
            if (first == last)
                std::fprintf(f, "   WARNING:  %5s VR[%d][%d] was not changed %016llx\n", name, vx,
                             first, v);
            else
                std::fprintf(f, "   WARNING:  %5s VR[%d]<<%d-%d>> was not changed %016llx\n",
                             name, vx, first, last, v);
        } else if (first == last) {
            std::fprintf(f, "   WARNING:  %5s %s VR[%d][%d] was not changed %08llx\n", name, half,
                         vx, first, v);
        } else {
            std::fprintf(f, "   WARNING:  %5s %s VR[%d]<<%d-%d>> was not changed %08llx\n", name,
                         half, vx, first, last, v);
        }
        a = b + 1;
    }
}

}  // namespace

void Instruction::keep_before(const Core* core)
{
    const user_reg_pre_t& r = *core->user_pre;
    sx_before = r.SR[sx];
    std::copy(std::begin(r.VR[vx]), std::end(r.VR[vx]), vx_before);
}

void Instruction::trace_checks(const Core* core, FILE* f) const
{
    const user_reg_pre_t& r = *core->user_pre;
    const char* name = inst_type[op].mnemonic;

    if (scalar_checked[op] && r.SR[sx] == sx_before)
        std::fprintf(f, "   WARNING: %5s SR[%d] was not changed %016llx <=> %016llx\n", name,
                     int(sx), sx_before, sx_before);
    if (!vector_checked[op])
        return;

    // The element values of the register as the execute function left vx.
    const data_t* now = r.VR[vx & 63];
    std::vector<unchanged_t> whole, upper, lower;
    auto unchanged_whole = [&](int i) {
        if (now[i] == vx_before[i])
            whole.push_back({i, now[i]});
    };

    if (reduction_to_0[op]) {
        unchanged_whole(0);
    } else if (reduction_to_0_4[op]) {
        unchanged_whole(0);
        unchanged_whole(4);
    } else {
        // VL may hold more than the 256 elements of a register.
        const int n = int(std::min<data_t>(r.VL, VECTOR_ELEMENTS));
        // Mask register 16 (after VM15 in the packed form) selects nothing.
        auto selects = [&](data_t m, int i) { return m < MASK_REGS && core->get_vmr(int(m), i); };
        for (int i = 0; i < n; ++i) {
            if (is_packed_form()) {
                if (selects(vm, i) && (now[i] >> 32) == (vx_before[i] >> 32))
                    upper.push_back({i, now[i] >> 32});
                if (selects(vm + 1, i) && (now[i] & 0xFFFFFFFF) == (vx_before[i] & 0xFFFFFFFF))
                    lower.push_back({i, now[i] & 0xFFFFFFFF});
            } else if (selects(vm, i) || writes_unmasked[op]) {
                unchanged_whole(i);
            }
        }
    }
    if (is_packed_form() && !reduction_to_0[op] && !reduction_to_0_4[op]) {
        write_runs(f, name, int(vx), upper, "Upper");
        write_runs(f, name, int(vx), lower, "Lower");
    } else {
        write_runs(f, name, int(vx), whole, nullptr);
    }
}
