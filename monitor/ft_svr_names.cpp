#include "monitor/ft_svr_names.h"

#include <cstddef>
#include <string_view>

#include "device/device_register_families.h"
#include "kisim/ki_regs.h"
#include "monitor/ft_value_text.h"

namespace {

// The value of text when it is exactly `digits` decimal digits; -1
// otherwise.
int decimal(std::string_view text, size_t digits)
{
    return text.size() == digits ? decimal_number(text, digits) : -1;
}

// The number of a name that is prefix followed by `digits` decimal digits;
// -1 for any other name.
int number_after(std::string_view name, std::string_view prefix, size_t digits)
{
    if (name.substr(0, prefix.size()) != prefix)
        return -1;
    return decimal(name.substr(prefix.size()), digits);
}

// The family of a register name that a test document gives in a section,
// with the numbers of the name; null for a name of no family there.
const RegisterFamily* document_family(std::string_view name, DocumentSection section, RegisterNumbers& numbers)
{
    for (const RegisterFamily& f : register_families())
        if (f.section == section && read_document_name(f, name, numbers))
            return &f;
    return nullptr;
}

size_t word_in_record(const RegisterFamily& f, const RegisterNumbers& numbers)
{
    return f.place(static_cast<unsigned long long>(numbers[0]), static_cast<unsigned long long>(numbers[1]),
                   static_cast<unsigned long long>(numbers[2])) / 8;
}

CoreRecord core_record(Record r)
{
    switch (r) {
    case Record::UserNonpre: return CoreRecord::UserNonpre;
    case Record::SystemProtectPre: return CoreRecord::SystemProtectPre;
    case Record::SystemProtectNonpre: return CoreRecord::SystemProtectNonpre;
    default: return CoreRecord::UserPre;
    }
}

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

// An address into the host page of the default DMAATB at 0xF900_0000_0000.
bool in_default_host_page(data_t value)
{
    return ((value >> 32) & 0xFFFF) == 0xF900;
}

}  // namespace

CoreSlot core_slot(const std::string& name, int k, data_t value)
{
    RegisterNumbers n;
    const RegisterFamily* f = document_family(name, DocumentSection::Core, n);
    if (f == nullptr)
        return {};
    // A long value fills consecutive scalar registers or vector elements.
    if (f->use == DocumentUse::Series)
        n[f->number_count() - 1] += k;
    if (!numbers_exist(*f, n))
        return {};
    switch (f->use) {
    case DocumentUse::PswCompareMask: return kind_only(CoreSlotKind::PswCompareMask);
    case DocumentUse::ExsCompareMask: return kind_only(CoreSlotKind::ExsCompareMask);
    case DocumentUse::ExsPreset: return kind_only(CoreSlotKind::ExsPreset);
    case DocumentUse::MaskElement: {
        CoreSlot s = kind_only(CoreSlotKind::MaskElement);
        s.vm = n[0];
        s.element = n[1];
        return s;
    }
    default: break;
    }
    CoreSlot s = word(core_record(f->record), word_in_record(*f, n), f->masked);
    s.also_tmp_ice = f->use == DocumentUse::AlsoTmpIce;
    // EXSRAR values into the default host page are stored unmasked.
    if (f->use == DocumentUse::HostPageUnmasked && in_default_host_page(value))
        s.masked = false;
    return s;
}

namespace {

NodeSlot node_kind(NodeSlotKind k, int number = 0)
{
    NodeSlot s;
    s.kind = k;
    s.number = number;
    return s;
}

}  // namespace

NodeSlot node_slot(const std::string& name)
{
    RegisterNumbers n;
    const RegisterFamily* f = document_family(name, DocumentSection::Card, n);
    if (f == nullptr || !numbers_exist(*f, n))
        return {};
    switch (f->use) {
    case DocumentUse::CommunicationRegister: return node_kind(NodeSlotKind::CommunicationRegister, n[0]);
    case DocumentUse::DmaatbJid: return node_kind(NodeSlotKind::DmaatbJid, n[0]);
    case DocumentUse::IntvecMask: return node_kind(NodeSlotKind::IntvecMask);
    case DocumentUse::PciatbControl: return node_kind(NodeSlotKind::PciatbControl);
    default: break;
    }
    // A register of a numbered family is masked by the mask of register 0.
    NodeSlot s = node_kind(NodeSlotKind::Word);
    s.word = word_in_record(*f, n);
    s.masked = f->masked;
    s.mask_word = word_in_record(*f, {});
    return s;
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
