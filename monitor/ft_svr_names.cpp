#include "monitor/ft_svr_names.h"

#include <cstddef>
#include <string_view>

#include "kisim/ki_regs.h"

namespace {

// The value of text when it is exactly `digits` decimal digits; -1
// otherwise.
int decimal(std::string_view text, size_t digits)
{
    if (text.size() != digits)
        return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The number of a name that is prefix followed by `digits` decimal digits;
// -1 for any other name.
int number_after(std::string_view name, std::string_view prefix, size_t digits)
{
    if (name.substr(0, prefix.size()) != prefix)
        return -1;
    return decimal(name.substr(prefix.size()), digits);
}

constexpr size_t words_to(size_t byte_offset)
{
    return byte_offset / 8;
}

#define UP(member) words_to(offsetof(user_reg_pre_t, member))
#define SPP(member) words_to(offsetof(system_protect_reg_pre_t, member))
#define SPN(member) words_to(offsetof(system_protect_reg_nonpre_t, member))
#define SCN(member) words_to(offsetof(system_common_reg_nonpre_t, member))

CoreSlot word(CoreRecord r, size_t w, bool masked)
{
    CoreSlot s;
    s.kind = CoreSlotKind::Word;
    s.record = r;
    s.word = w;
    s.mask_word = w;
    s.masked = masked;
    return s;
}

CoreSlot kind_only(CoreSlotKind k)
{
    CoreSlot s;
    s.kind = k;
    return s;
}

// A numbered register: its word when n is one of the count that exist.
CoreSlot numbered(CoreRecord r, size_t first, int n, int count, bool masked)
{
    if (n < 0 || n >= count)
        return {};
    return word(r, first + static_cast<size_t>(n), masked);
}

// Vector register or mask register v, element e: "VR05_010".
bool vector_name(std::string_view name, std::string_view prefix, int& v, int& e)
{
    if (name.size() != prefix.size() + 6 || name[prefix.size() + 2] != '_')
        return false;
    v = number_after(name.substr(0, prefix.size() + 2), prefix, 2);
    e = decimal(name.substr(prefix.size() + 3), 3);
    return v >= 0 && e >= 0;
}

}  // namespace

CoreSlot core_slot(const std::string& name, int k, data_t value)
{
    using R = CoreRecord;
    if (name == "USRCC") return word(R::UserPre, UP(USRCC), true);
    if (name == "PSW_MASK") return kind_only(CoreSlotKind::PswCompareMask);
    if (name == "EXS_MASK") return kind_only(CoreSlotKind::ExsCompareMask);
    if (name == "PSW") return word(R::UserPre, UP(PSW), true);
    if (name == "EXS") return word(R::UserNonpre, words_to(offsetof(user_reg_nonpre_t, EXS)), false);
    if (name == "EXS_INIT") return kind_only(CoreSlotKind::ExsPreset);
    if (name == "ICE") {
        CoreSlot s = word(R::UserPre, UP(ICE), true);
        s.also_tmp_ice = true;
        return s;
    }
    if (name == "IC") return word(R::UserPre, UP(IC), true);
    if (name == "VIXR") return word(R::UserPre, UP(VIXR), true);
    if (name == "VL") return word(R::UserPre, UP(VL), true);
    if (name == "PMMR") return word(R::UserPre, UP(PMMR), true);
    if (name == "HCR") return word(R::SystemProtectNonpre, SPN(HCR), false);
    if (name == "PVL32") return word(R::UserPre, UP(PVL32), true);
    if (name == "PVL16") return word(R::UserPre, UP(PVL16), false);
    if (const int n = number_after(name, "PMCR", 1); n >= 0) return numbered(R::UserPre, UP(PMCR), n, 4, false);
    if (name == "SAR") return word(R::UserPre, UP(SAR), true);
    // A long value fills consecutive scalar registers or vector elements.
    if (const int n = number_after(name, "SR", 2); n >= 0)
        return numbered(R::UserPre, UP(SR), n + k, SCALAR_REGS, false);
    int v = 0;
    int e = 0;
    if (vector_name(name, "VR", v, e)) {
        e += k;
        if (v >= VECTOR_REGS || e >= VECTOR_ELEMENTS)
            return {};
        return word(R::UserPre, UP(VR) + static_cast<size_t>(v) * VECTOR_ELEMENTS + static_cast<size_t>(e), false);
    }
    if (vector_name(name, "VM", v, e)) {
        if (v >= MASK_REGS || e >= VECTOR_ELEMENTS)
            return {};
        CoreSlot s = kind_only(CoreSlotKind::MaskElement);
        s.vm = v;
        s.element = e;
        return s;
    }
    if (const int n = number_after(name, "PMC", 2); n >= 0) return numbered(R::UserPre, UP(PMC), n, PMC_COUNT, true);
    if (const int n = number_after(name, "CRD", 2); n >= 0) return numbered(R::SystemProtectPre, SPP(CRD), n, 4, true);
    if (name == "JIDR") return word(R::SystemProtectNonpre, SPN(JIDR), true);
    if (name == "DIDR") return word(R::SystemProtectNonpre, SPN(DIDR), true);
    if (name == "EXSRAR") {
        // An address into the host page of the default DMAATB at 0xF900_0000_0000.
        const bool default_host_page = ((value >> 32) & 0xFFFF) == 0xF900;
        return word(R::SystemProtectNonpre, SPN(EXSRAR), !default_host_page);
    }
    return {};
}

namespace {

NodeSlot node_word(size_t w, bool masked, size_t mask_word)
{
    NodeSlot s;
    s.kind = NodeSlotKind::Word;
    s.word = w;
    s.masked = masked;
    s.mask_word = mask_word;
    return s;
}

NodeSlot node_kind(NodeSlotKind k, int number = 0)
{
    NodeSlot s;
    s.kind = k;
    s.number = number;
    return s;
}

// Register n of a numbered family: masked by the mask of register 0.
NodeSlot node_numbered(size_t first, int n, int count, bool masked)
{
    if (n < 0 || n >= count)
        return {};
    return node_word(first + static_cast<size_t>(n), masked, first);
}

}  // namespace

NodeSlot node_slot(const std::string& name)
{
    if (const int n = number_after(name, "P_CR", 4); n >= 0)
        return n < CR_COUNT ? node_kind(NodeSlotKind::CommunicationRegister, n) : NodeSlot{};
    if (const int n = number_after(name, "CPMC", 3); n >= 0) return node_numbered(SCN(CPMC), n, 256, true);
    if (const int n = number_after(name, "CPMMR", 2); n >= 0) return node_numbered(SCN(CPMMR), n, 32, true);
    if (const int n = number_after(name, "PCISYAR", 1); n >= 0) return node_numbered(SCN(PCISYAR), n, 4, true);
    if (const int n = number_after(name, "PCISYMR", 1); n >= 0) return node_numbered(SCN(PCISYMR), n, 4, true);
    if (const int n = number_after(name, "DMAATB_JID", 2); n >= 0)
        return n < 16 ? node_kind(NodeSlotKind::DmaatbJid, n) : NodeSlot{};
    if (name == "STM") return node_word(SCN(STM), true, SCN(STM));
    if (name == "SYNC") return node_word(SCN(SYNC), true, SCN(SYNC));
    if (name == "PCIRCVSYC") return node_word(SCN(PCIRCVSYC), false, SCN(PCIRCVSYC));
    if (name == "TPHBP") return node_word(SCN(TPHBP), true, SCN(TPHBP));
    if (const int n = number_after(name, "TPHT", 2); n >= 0) return node_numbered(SCN(TPHT), n, 16, true);
    if (name == "INTVEC_MASK") return node_kind(NodeSlotKind::IntvecMask);
    if (const int n = number_after(name, "INTVEC", 1); n >= 0) return node_numbered(SCN(INTVEC), n, 4, true);
    if (const int n = number_after(name, "PCIEXC", 1); n >= 0) return node_numbered(SCN(PCIEXC), n, 2, false);
    if (name == "PCIATBA") return node_kind(NodeSlotKind::PciatbControl);
    return {};
}

namespace {

DmaEntry bad(std::string why)
{
    DmaEntry d;
    d.kind = DmaKind::Bad;
    d.problem = std::move(why);
    return d;
}

// The channel letter and the core of a user DMA name ("H03", "E$0$"); false
// when field is neither. The core must be one of the card's.
bool user_engine(DmaEntry& d, std::string_view field, const std::vector<int>& cores, int core_count)
{
    if (field.empty() || (field[0] != 'H' && field[0] != 'E'))
        return false;
    d.channel = field[0] == 'H' ? 0 : 1;
    const std::string_view core = field.substr(1);
    if (core.size() == 3 && core[0] == '$' && core[2] == '$' && core[1] != '$' && core[1] != ',') {
        d.cores = cores;
    } else if (const int c = decimal(core, 2); c >= 0) {
        d.cores = {c};
    } else {
        return false;
    }
    for (int c : d.cores)
        if (c >= core_count)
            d = bad("core " + std::to_string(c) + " is not a core of the card");
    return true;
}

}  // namespace

DmaEntry dma_entry(const std::string& name, const std::vector<int>& cores, int core_count)
{
    const std::string_view n = name;
    DmaEntry d;
    if (n.substr(0, 9) == "DMA_DSCR_") {
        const std::string_view rest = n.substr(9);
        const size_t underscore = rest.rfind('_');
        if (underscore == std::string_view::npos)
            return {};
        const int descriptor = decimal(rest.substr(underscore + 1), 3);
        if (descriptor < 0 || !user_engine(d, rest.substr(0, underscore), cores, core_count))
            return {};
        if (d.kind == DmaKind::Bad)
            return d;
        if (descriptor >= UDMA_DESCRIPTORS)
            return bad("descriptor " + std::to_string(descriptor) + " out of range");
        d.kind = DmaKind::UserDescriptor;
        d.descriptor = descriptor;
        return d;
    }
    for (const auto& [prefix, kind] : {std::pair{"DMA_CTL_", DmaKind::UserControl}, {"DMA_JIDR_", DmaKind::UserJid}}) {
        const std::string_view p = prefix;
        if (n.substr(0, p.size()) != p)
            continue;
        if (!user_engine(d, n.substr(p.size()), cores, core_count))
            return {};
        if (d.kind != DmaKind::Bad)
            d.kind = kind;
        return d;
    }
    if (const int descriptor = number_after(n, "P_DMA_DSCR_", 3); descriptor >= 0) {
        if (descriptor >= PDMA_DESCRIPTORS)
            return bad("descriptor " + std::to_string(descriptor) + " out of range");
        d.kind = DmaKind::PrivDescriptor;
        d.descriptor = descriptor;
        return d;
    }
    if (name == "P_DMA_CTL")
        d.kind = DmaKind::PrivControl;
    return d;
}
