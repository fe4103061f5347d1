// Representative members of the integer and fixed-point families against
// the slow reference of the element rules, on random register files, forms,
// masks, lengths, cs, cs2 and ycp; each member's element given as an
// oracle of host arithmetic (32-bit host types, __int128 and the overflow
// builtins), one part at a time.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <random>

#include "tests/kisim/core_fixture.h"
#include "tests/support/vec_reference.h"

namespace {

typedef unsigned long long u64;
typedef __int128 s128;
constexpr u64 LO = 0xFFFFFFFFull;

// The 32-bit items a part works on: the upper halves moved down, or the
// lower halves.
uint32_t item(vec_part p, u64 v)
{
    return uint32_t(p == vec_part::upper ? v >> 32 : v);
}

// A 32-bit result placed for its part; the whole element takes it
// sign-extended (signed units) or as it is.
u64 place32(vec_part p, uint32_t r, bool sign_extend_whole)
{
    if (p == vec_part::upper)
        return u64(r) << 32;
    if (p == vec_part::whole && sign_extend_whole)
        return u64(int64_t(int32_t(r)));
    return r;
}

struct Member {
    const char* name;
    unsigned long long op;
    vec_rules_t rules;
    // The oracle of one part; the word lets it read the instruction's own
    // flags and scalars.
    std::function<vec_ref_unit(const inst_fields_t&, const Core&)> oracle;
    bool refusal_alone = false;   // an EXC_ILOP of the loop is returned alone
};

vec_ref_unit pure(data_t (*f)(vec_part, data_t, data_t, unsigned, bool, exe_except_t&))
{
    return f;
}

const vec_rules_t INT = VEC_INT_RULES;
const vec_rules_t WHOLE{.forms = vec_forms::whole};
const vec_rules_t WHOLE_SY{.forms = vec_forms::whole, .ycp = vec_ycp::whole_when_active};

std::vector<Member> members()
{
    std::vector<Member> m;
    m.push_back({"VADD", OPC_VADD, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t&) -> data_t {
            return p == vec_part::whole ? y + z : place32(p, item(p, y) + item(p, z), false);
        });
    }});
    m.push_back({"VSUB", OPC_VSUB, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t&) -> data_t {
            return p == vec_part::whole ? y - z : place32(p, item(p, y) - item(p, z), false);
        });
    }});
    m.push_back({"VADS", OPC_VADS, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t& exc) {
            int32_t r;
            if (__builtin_add_overflow(int32_t(item(p, y)), int32_t(item(p, z)), &r))
                exc |= EXC_XOFE;
            return place32(p, uint32_t(r), true);
        });
    }});
    m.push_back({"VSBS", OPC_VSBS, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t& exc) {
            int32_t r;
            if (__builtin_sub_overflow(int32_t(item(p, y)), int32_t(item(p, z)), &r))
                exc |= EXC_XOFE;
            return place32(p, uint32_t(r), true);
        });
    }});
    m.push_back({"VCMS", OPC_VCMS, INT, [](const inst_fields_t& f, const Core&) -> vec_ref_unit {
        const bool min = f.cs2;
        return [min](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t&) {
            const int32_t a = int32_t(item(p, y)), b = int32_t(item(p, z));
            return place32(p, uint32_t(min ? std::min(a, b) : std::max(a, b)), true);
        };
    }});
    m.push_back({"VSLA", OPC_VSLA, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t& exc) {
            const unsigned n = item(p, y) % 32;
            const s128 exact = s128(int32_t(item(p, z))) << n;
            if (exact < INT32_MIN || exact > INT32_MAX)
                exc |= EXC_XOFE;
            return place32(p, uint32_t(item(p, z) << n), true);
        });
    }});
    m.push_back({"VSRA", OPC_VSRA, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t&) {
            return place32(p, uint32_t(int32_t(item(p, z)) >> (item(p, y) % 32)), true);
        });
    }});
    m.push_back({"VSLL", OPC_VSLL, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t&) -> data_t {
            if (p == vec_part::whole)
                return u64(s128(z) << (y % 64));
            return place32(p, item(p, z) << (item(p, y) % 32), false);
        });
    }});
    m.push_back({"VSRL", OPC_VSRL, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t&) -> data_t {
            if (p == vec_part::whole)
                return u64((unsigned __int128)z >> (y % 64));
            return place32(p, item(p, z) >> (item(p, y) % 32), false);
        });
    }});
    m.push_back({"VLDZ", OPC_VLDZ, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part p, data_t, data_t z, unsigned, bool, exe_except_t&) -> data_t {
            if (p == vec_part::whole)
                return u64(std::countl_zero(z));
            return place32(p, uint32_t(std::countl_zero(item(p, z))), false);
        });
    }});
    m.push_back({"VPCNT", OPC_VPCNT, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part p, data_t, data_t z, unsigned, bool, exe_except_t&) -> data_t {
            if (p == vec_part::whole)
                return u64(__builtin_popcountll(z));
            return place32(p, uint32_t(__builtin_popcount(item(p, z))), false);
        });
    }});
    m.push_back({"VXOR", OPC_VXOR, INT, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part, data_t y, data_t z, unsigned, bool, exe_except_t&) {
            return y ^ z;   // the reference keeps the part's bits
        });
    }});
    m.push_back({"VBRD", OPC_VBRD, vec_rules_t{.y = vec_y::scalar},
                 [](const inst_fields_t&, const Core&) {
        return pure([](vec_part, data_t y, data_t, unsigned, bool, exe_except_t&) { return y; });
    }});
    m.push_back({"VSEQ", OPC_VSEQ, INT, [](const inst_fields_t& f, const Core&) -> vec_ref_unit {
        const bool packed = f.cx && f.cx2;
        return [packed](vec_part p, data_t, data_t, unsigned i, bool, exe_except_t&) -> data_t {
            if (packed)
                return p == vec_part::upper ? u64(2 * i) << 32 : 2 * i + 1;
            return p == vec_part::upper ? u64(i) << 32 : i;
        };
    }});
    m.push_back({"VADX", OPC_VADX, WHOLE_SY, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part, data_t y, data_t z, unsigned, bool, exe_except_t& exc) {
            int64_t r;
            if (__builtin_add_overflow(int64_t(y), int64_t(z), &r))
                exc |= EXC_XOFE;
            return u64(r);
        });
    }});
    m.push_back({"VMPX", OPC_VMPX, WHOLE_SY, [](const inst_fields_t&, const Core&) {
        return pure([](vec_part, data_t y, data_t z, unsigned, bool, exe_except_t& exc) {
            int64_t r;
            if (__builtin_mul_overflow(int64_t(y), int64_t(z), &r))
                exc |= EXC_XOFE;
            return u64(r);
        });
    }});
    m.push_back({"VMPS", OPC_VMPS, WHOLE, [](const inst_fields_t& f, const Core&) -> vec_ref_unit {
        const bool zext = f.cx2;
        return [zext](vec_part, data_t y, data_t z, unsigned, bool, exe_except_t& exc) {
            int32_t r;
            if (__builtin_mul_overflow(int32_t(y), int32_t(z), &r))
                exc |= EXC_XOFE;
            return zext ? u64(uint32_t(r)) : u64(int64_t(r));
        };
    }});
    m.push_back({"VMPY", OPC_VMPY, WHOLE, [](const inst_fields_t& f, const Core&) -> vec_ref_unit {
        const bool w32 = f.cx2;
        return [w32](vec_part, data_t y, data_t z, unsigned, bool, exe_except_t&) -> data_t {
            return w32 ? u64(uint32_t(y) * uint32_t(z)) : y * z;
        };
    }});
    m.push_back({"VDVX", OPC_VDVX, vec_rules_t{.forms = vec_forms::whole, .ycp = vec_ycp::whole_when_active,
                                               .stop_on_ilop = true},
                 [](const inst_fields_t& f, const Core& k) -> vec_ref_unit {
        const bool refused = f.cs && f.cs2, rem = f.d & 1;
        const data_t divisor = f.cs2 ? rv_read_ysr(k.user_pre, f.cy, f.sy, f.op) : 0;
        const bool scalar_divisor = f.cs2;
        return [=](vec_part, data_t y, data_t z, unsigned, bool, exe_except_t& exc) -> data_t {
            if (refused) {
                exc |= EXC_ILOP;
                return 0;
            }
            const s128 a = int64_t(y), b = int64_t(scalar_divisor ? divisor : z);
            if (b == 0) {
                exc |= EXC_DIVE;
                return 0;
            }
            const s128 q = a / b;
            if (q > INT64_MAX)
                exc |= EXC_XOFE;
            return u64(rem ? a % b : q);
        };
    }, true});
    m.push_back({"VDIV", OPC_VDIV, vec_rules_t{.forms = vec_forms::whole, .stop_on_ilop = true},
                 [](const inst_fields_t& f, const Core& k) -> vec_ref_unit {
        const bool refused = f.cs && f.cs2, rem = f.d & 1, w32 = f.cx2;
        const data_t divisor = f.cs2 ? rv_read_ysr(k.user_pre, f.cy, f.sy, f.op) : 0;
        const bool scalar_divisor = f.cs2;
        return [=](vec_part, data_t y, data_t z, unsigned, bool, exe_except_t& exc) -> data_t {
            if (refused) {
                exc |= EXC_ILOP;
                return 0;
            }
            u64 a = y, b = scalar_divisor ? divisor : z;
            if (w32) {
                a &= LO;
                b &= LO;
            }
            if (b == 0) {
                exc |= EXC_DIVE;
                return 0;
            }
            return rem ? a % b : a / b;
        };
    }, true});
    m.push_back({"VSLD", OPC_VSLD, vec_rules_t{.forms = vec_forms::whole, .y = vec_y::vector},
                 [](const inst_fields_t& f, const Core& k) -> vec_ref_unit {
        const unsigned n = rv_read_ysr(k.user_pre, f.cy, f.sy, f.op) % 128;
        return [n](vec_part, data_t y, data_t z, unsigned, bool, exe_except_t&) {
            return u64(((unsigned __int128)y << 64 | z) << n >> 64);
        };
    }});
    m.push_back({"VSFA", OPC_VSFA, WHOLE, [](const inst_fields_t& f, const Core& k) -> vec_ref_unit {
        const data_t sy = rv_read_ysr(k.user_pre, f.cy, f.sy, f.op) % 8;
        const data_t sz = rv_read_zsr(k.user_pre, f.cz, f.sz);
        return [=](vec_part, data_t, data_t z, unsigned, bool, exe_except_t&) -> data_t {
            return u64(((unsigned __int128)z << sy) + sz);
        };
    }});
    return m;
}

TEST(VecIntReference, MembersFollowTheElementRules)
{
    std::mt19937 rng(14);
    StepCard fast, slow;
    for (const Member& m : members()) {
        SCOPED_TRACE(m.name);
        for (int n = 0; n < 150; ++n) {
            vec_randomize(fast.core, rng);
            vec_copy_state(slow.core, fast.core);
            const data_t w = vec_random_inst(m.op, rng);
            fast.inst->decode(w, &fast.core);
            SCOPED_TRACE(testing::Message() << "round " << n << " word " << std::hex << w
                                            << " VL " << std::dec << fast.r.VL << " PVL32 "
                                            << fast.r.PVL32);
            const exe_except_t got =
                (fast.inst.get()->*fast.inst->func_table[m.op])(&fast.core);
            exe_except_t want =
                vec_reference(slow.core, *fast.inst, m.rules, m.oracle(*fast.inst, slow.core));
            if (m.refusal_alone && (want & EXC_ILOP))
                want = EXC_ILOP;
            ASSERT_EQ(got, want);
            ASSERT_TRUE(vec_state_equal(fast.core, slow.core));
        }
    }
}

}  // namespace
