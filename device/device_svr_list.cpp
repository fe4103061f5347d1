// The ordered register names that the register transfers walk: per core and
// per card, for each window. The fixed leading names go in front of what the
// list holds; the generated names are appended.
#include <cstdio>
#include <string>

#include "device/device.h"
#include "device/device_register_name.h"

namespace {

constexpr int CRD_COUNT = 4;
constexpr int DMA_ENGINES = 36;         // two per core, k = 2 x core + engine
constexpr int DMA_DESC_WORDS = 4;
constexpr int TPHT_COUNT = 16;
constexpr int CPMC_COUNT = 256;
constexpr int CPMMR_COUNT = 32;
constexpr int PCISY_COUNT = 4;
constexpr int INTVEC_COUNT = 4;
constexpr int PCIEXC_COUNT = 2;

void put_in_front(std::vector<std::string>& list, std::initializer_list<const char*> names)
{
    list.insert(list.begin(), names.begin(), names.end());
}

void append_numbered(std::vector<std::string>& list, const char* format, int count)
{
    for (int i = 0; i < count; ++i)
        list.push_back(register_name(format, i));
}

}  // namespace

int Device::make_svr_list(std::vector<std::string>& list, int core, unsigned kind)
{
    if (kind == BAR2) {
        // Of the four PMCR registers only PMCR0 is transferred; PVL16, EXS
        // and the ATB are not in the list.
        put_in_front(list, {"USRCC", "PSW", "IC", "ICE", "TMP_ICE", "VIXR", "VL", "SAR", "PMMR", "PMCR0"});
        list.push_back("PVL32");
        append_numbered(list, "PMC%02d", PMC_COUNT);
        append_numbered(list, "SR%02d", SCALAR_REGS);
        for (int r = 0; r < VECTOR_REGS; ++r)
            for (int e = 0; e < VECTOR_ELEMENTS; ++e)
                list.push_back(register_name("VR%02d_%03d", r, e));
        for (int r = 0; r < MASK_REGS; ++r)
            for (int w = 0; w < MASK_WORDS; ++w)
                list.push_back(register_name("VM%02d_%d", r, w));
        append_numbered(list, "CRD%02d", CRD_COUNT);
    } else if (kind == BAR4) {
        put_in_front(list, {"HCR", "EXSRAR"});
        list.push_back(register_name("JIDR%02d", core));
        list.push_back(register_name("DIDR%02d", core));
    }
    return 1;
}

int Device::make_nodesvr_list(std::vector<std::string>& list, int, unsigned kind)
{
    if (kind == BAR2) {
        put_in_front(list, {"PCIATBA"});
        append_numbered(list, "P_CR%04d", CR_COUNT);
    } else if (kind == BAR4) {
        put_in_front(list, {"STM", "SYNC", "TPHBP"});
        for (int k = 0; k < DMA_ENGINES; ++k) {
            list.push_back(register_name("DMAJIDR%02d", k));
            for (int d = 0; d < UDMA_DESCRIPTORS; ++d)
                for (int w = 0; w < DMA_DESC_WORDS; ++w)
                    list.push_back(register_name("DMADES%02d_%03d_%01d", k, d, w));
        }
        append_numbered(list, "TPHT%02d", TPHT_COUNT);
        append_numbered(list, "CPMC%03d", CPMC_COUNT);
        append_numbered(list, "CPMMR%1d", CPMMR_COUNT);
        append_numbered(list, "PCISYAR%1d", PCISY_COUNT);
        append_numbered(list, "PCISYMR%1d", PCISY_COUNT);
        append_numbered(list, "INTVEC%1d", INTVEC_COUNT);
        append_numbered(list, "PCIEXC%1d", PCIEXC_COUNT);
        for (int d = 0; d < PDMA_DESCRIPTORS; ++d)
            for (int w = 0; w < DMA_DESC_WORDS; ++w)
                list.push_back(register_name("DMADESP_%03d_%01d", d, w));
    }
    return 1;
}
