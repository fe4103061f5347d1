#include "monitor/ft_svr_names.h"

#include <cstddef>
#include <cstdlib>

#include "kisim/ki_regs.h"

namespace {

bool starts(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// atoi of the name from character pos (0 when the name is shorter).
int number_at(const std::string& name, size_t pos, size_t length = std::string::npos)
{
    if (pos >= name.size())
        return 0;
    return std::atoi(name.substr(pos, length).c_str());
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

// A numbered register: its word when n is below count.
CoreSlot numbered(CoreRecord r, size_t first, int n, int count, bool masked)
{
    if (n < 0 || n >= count)
        return kind_only(CoreSlotKind::OutOfRange);
    return word(r, first + static_cast<size_t>(n), masked);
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
    if (starts(name, "PMCR")) return numbered(R::UserPre, UP(PMCR), number_at(name, 4), 4, false);
    if (name == "SAR") return word(R::UserPre, UP(SAR), true);
    // A long value fills consecutive scalar registers or vector elements.
    if (starts(name, "SR")) return numbered(R::UserPre, UP(SR), number_at(name, 2) + k, SCALAR_REGS, false);
    if (starts(name, "VR")) {
        const int v = number_at(name, 2, 2);
        const int e = number_at(name, 5) + k;
        if (v < 0 || v >= VECTOR_REGS || e < 0 || e >= VECTOR_ELEMENTS)
            return kind_only(CoreSlotKind::OutOfRange);
        return word(R::UserPre, UP(VR) + static_cast<size_t>(v) * VECTOR_ELEMENTS + static_cast<size_t>(e), false);
    }
    if (starts(name, "VM")) {
        const int m = number_at(name, 2, 2);
        const int i = number_at(name, 5);
        if (m < 0 || m >= MASK_REGS || i < 0 || i >= VECTOR_ELEMENTS)
            return kind_only(CoreSlotKind::OutOfRange);
        CoreSlot s = kind_only(CoreSlotKind::MaskElement);
        s.vm = m;
        s.element = i;
        return s;
    }
    if (starts(name, "PMC")) return numbered(R::UserPre, UP(PMC), number_at(name, 3), PMC_COUNT, true);
    if (starts(name, "CRD")) return numbered(R::SystemProtectPre, SPP(CRD), number_at(name, 3), 4, true);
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
        return node_kind(NodeSlotKind::OutOfRange);
    return node_word(first + static_cast<size_t>(n), masked, first);
}

}  // namespace

NodeSlot node_slot(const std::string& name)
{
    if (starts(name, "P_CR")) {
        const int n = number_at(name, 4);
        return n < 0 || n >= CR_COUNT ? node_kind(NodeSlotKind::OutOfRange)
                                      : node_kind(NodeSlotKind::CommunicationRegister, n);
    }
    if (starts(name, "CPMC")) return node_numbered(SCN(CPMC), number_at(name, 4), 256, true);
    if (starts(name, "CPMMR")) return node_numbered(SCN(CPMMR), number_at(name, 5), 32, true);
    if (starts(name, "PCISYAR")) return node_numbered(SCN(PCISYAR), number_at(name, 7), 4, true);
    if (starts(name, "PCISYMR")) return node_numbered(SCN(PCISYMR), number_at(name, 7), 4, true);
    if (starts(name, "DMAATB_JID")) {
        const int n = number_at(name, 10);
        return n < 0 || n >= 16 ? node_kind(NodeSlotKind::OutOfRange) : node_kind(NodeSlotKind::DmaatbJid, n);
    }
    if (name == "STM") return node_word(SCN(STM), true, SCN(STM));
    if (name == "SYNC") return node_word(SCN(SYNC), true, SCN(SYNC));
    if (name == "PCIRCVSYC") return node_word(SCN(PCIRCVSYC), false, SCN(PCIRCVSYC));
    if (name == "TPHBP") return node_word(SCN(TPHBP), true, SCN(TPHBP));
    if (starts(name, "TPHT")) return node_numbered(SCN(TPHT), number_at(name, 4), 16, true);
    if (name == "INTVEC_MASK") return node_kind(NodeSlotKind::IntvecMask);
    if (starts(name, "INTVEC")) return node_numbered(SCN(INTVEC), number_at(name, 6), 4, true);
    if (starts(name, "PCIEXC")) return node_numbered(SCN(PCIEXC), number_at(name, 6), 2, false);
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

// The cores of a user DMA entry: every core of the run for a name with
// "$", else the two digits after the kind letter of the field.
bool user_cores(DmaEntry& d, const std::string& name, const std::string& field, const std::vector<int>& cores,
                int core_count)
{
    if (name.find('$') != std::string::npos) {
        d.cores = cores;
    } else {
        d.cores = {number_at(field, 1, 2)};
    }
    for (int c : d.cores) {
        if (c < 0 || c >= core_count) {
            d = bad("core " + std::to_string(c) + " is not a core of the card");
            return false;
        }
    }
    return true;
}

}  // namespace

DmaEntry dma_entry(const std::string& name, const std::vector<int>& cores, int core_count)
{
    DmaEntry d;
    if (starts(name, "DMA_DSCR")) {
        // DMA_DSCR_<kind><core>_<descriptor>, the core written "$.$" for
        // every core of the run.
        const size_t field_length = name.find('$') != std::string::npos ? 4 : 3;
        const std::string rest = name.size() > 9 ? name.substr(9) : std::string();
        const std::string field = rest.substr(0, field_length);
        if (name.compare(0, 9, "DMA_DSCR_") != 0 || field.size() != field_length || rest.size() <= field_length + 1 ||
            rest[field_length] != '_')
            return bad("the name does not read as DMA_DSCR_<kind><core>_<descriptor>");
        if (field[0] != 'H' && field[0] != 'E')
            return bad(std::string("unknown kind letter ") + field[0]);
        d.kind = DmaKind::UserDescriptor;
        d.channel = field[0] == 'H' ? 0 : 1;
        d.descriptor = number_at(rest, field_length + 1);
        if (d.descriptor < 0 || d.descriptor >= UDMA_DESCRIPTORS)
            return bad("descriptor " + std::to_string(d.descriptor) + " out of range");
        user_cores(d, name, field, cores, core_count);
        return d;
    }
    for (const auto& [prefix, kind] : {std::pair{"DMA_CTL_", DmaKind::UserControl}, {"DMA_JIDR_", DmaKind::UserJid}}) {
        if (!starts(name, prefix))
            continue;
        const std::string field = name.substr(std::string(prefix).size());
        if (field.empty())
            return bad("the name gives no channel and core");
        d.kind = kind;
        d.channel = field[0] == 'H' ? 0 : 1;
        user_cores(d, name, field, cores, core_count);
        return d;
    }
    if (starts(name, "P_DMA_DSCR")) {
        d.kind = DmaKind::PrivDescriptor;
        d.descriptor = number_at(name, 11);
        if (d.descriptor < 0 || d.descriptor >= PDMA_DESCRIPTORS)
            return bad("descriptor " + std::to_string(d.descriptor) + " out of range");
        return d;
    }
    if (starts(name, "P_DMA_CTL")) {
        d.kind = DmaKind::PrivControl;
        return d;
    }
    return d;
}
