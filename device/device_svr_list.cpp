// The ordered register names that the register transfers walk: per core and
// per card, for each window. The fixed leading names go in front of what the
// list holds; the generated names are appended. Names and counts are those
// of the register table; the order is the transfers' own.
#include <string>

#include "device/device.h"
#include "device/device_register_families.h"
#include "device/device_register_name.h"

namespace {

constexpr int DMA_ENGINES = 36;         // two per core of 18, k = 2 x core + engine

void put_in_front(std::vector<std::string>& list, std::initializer_list<std::string> names)
{
    list.insert(list.begin(), names.begin(), names.end());
}

// Every register of the family, in number order.
void append_all(std::vector<std::string>& list, const char* stem, Spelling spelling = Spelling::Usual)
{
    for_each_register(register_family(stem), spelling,
                      [&](const std::string& name, const RegisterNumbers&) { list.push_back(name); });
}

std::string name_of(const char* stem, const RegisterNumbers& numbers = {})
{
    return spelled_name(register_family(stem), numbers);
}

// The name of a JIDR or DIDR register in the lists carries the core number,
// which places nothing: the core does.
std::string with_core_number(const char* stem, int core)
{
    return register_name("%s%02d", stem, core);
}

}  // namespace

int Device::make_svr_list(std::vector<std::string>& list, int core, unsigned kind)
{
    if (kind == BAR2) {
        // Every register that the DMA transfer of the core's user record
        // carries, so that both transfers load and read back the same; EXS
        // and the ATB go their own ways.
        put_in_front(list, {"USRCC", "PSW", "IC", "ICE", "TMP_ICE", "VIXR", "VL", "SAR", "PMMR"});
        append_all(list, "PMCR");
        list.push_back("PVL32");
        list.push_back("PVL16");
        append_all(list, "PMC");
        append_all(list, "SR");
        append_all(list, "VR");
        append_all(list, "VM", Spelling::Other);
        append_all(list, "CRD");
    } else if (kind == BAR4) {
        put_in_front(list, {"HCR", "EXSRAR"});
        list.push_back(with_core_number("JIDR", core));
        list.push_back(with_core_number("DIDR", core));
    }
    return 1;
}

int Device::make_nodesvr_list(std::vector<std::string>& list, int, unsigned kind)
{
    if (kind == BAR2) {
        put_in_front(list, {"PCIATBA"});
        append_all(list, "P_CR");
    } else if (kind == BAR4) {
        put_in_front(list, {"STM", "SYNC", "TPHBP", "PCIRCVSYC"});
        const RegisterFamily& descriptors = register_family("DMADES");
        for (int k = 0; k < DMA_ENGINES; ++k) {
            list.push_back(name_of("DMAJIDR", {k}));
            for (int d = 0; d < descriptors.numbers[1].count; ++d)
                for (int w = 0; w < descriptors.numbers[2].count; ++w)
                    list.push_back(spelled_name(descriptors, {k, d, w}));
        }
        append_all(list, "TPHT");
        append_all(list, "CPMC");
        append_all(list, "CPMMR", Spelling::Other);
        append_all(list, "PCISYAR");
        append_all(list, "PCISYMR");
        append_all(list, "INTVEC");
        append_all(list, "PCIEXC");
        append_all(list, "DMADESP_");
    }
    return 1;
}
