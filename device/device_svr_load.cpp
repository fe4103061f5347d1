// The card's registers back into the model after a run: register by
// register (PIO) or in blocks with the privileged DMA engine.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_register_name.h"
#include "device/device_model.h"
#include "kisim/ki_node.h"
#include "kisim/ki_regs.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"

namespace {


// Bytes copied from a core's host page into its user_pre record, so both must hold at least this
// many.
constexpr unsigned long long USER_IMAGE_BYTES = 0x60000;
constexpr unsigned long long CR_IMAGE_OFFSET = 0x100000;     // in the card BAR2 record
constexpr unsigned long long CR_IMAGE_BYTES = 0x1F100;
constexpr unsigned long long NODE_BAR4_FIRST_BYTES = 0x2410;   // STM .. PCIEXC1
// The BAR4 transfer carries everything from 0 to 0x700A0, but the copy into the model leaves out
// 0x2410 up to this offset.
constexpr unsigned long long NODE_BAR4_SECOND_BEGIN = 0x10000;  // user DMA .. PCISYMR
constexpr unsigned long long NODE_BAR4_SECOND_END = 0x700A0;

// The low digits of these three words equal the byte counts of their images: 0x60000, 0x1F100 and
// 0x700A0. Changing the size of an image therefore concerns its word here too.
constexpr unsigned long long FROM_CARD_USER = 0x2000060000;
constexpr unsigned long long FROM_CARD_CR = 0x200001F100;
constexpr unsigned long long FROM_CARD_NODE_BAR4 = 0x420000700A0;

constexpr unsigned long long DMA_CONTROL_STOP = 2;

}  // namespace

// Reads a register of the card into the model; raw bypasses the model's
// writable-bit mask.
static void read_into_model(Device& dev, Node* model, unsigned bar, const std::string& name, int core, int flag,
                            bool raw)
{
    const int slot = int(model->node_num);
    unsigned long long value = 0;
    dev.read_bar(bar, name.c_str(), &value, core, slot, flag, 0, 8);
    // The same name and core find the register on the card and its place in the model, so the two
    // cannot drift apart.
    const unsigned long long offset = dev.get_svr_base_addr(name.c_str(), core);
    if (raw)
        model_store_raw(model, bar, offset, value);
    else
        model_store(model, bar, offset, value);
}

// Saves the privileged engine's registers, stops that engine, then loads the rest by one of two
// ways. The PIO way reads each listed register. The DMA way runs two batches on the engine, first
// the user registers of the cores, then the card's registers, and reads singly what the images do
// not give.
int Device::load_svr_from_device(Node* model, const YamlNode& /*document*/)
{
    const int slot = int(model->node_num);
    const std::vector<int> cores = monitor->test_cores[slot];
    util()->output_mes("-- %s --\n", "load_svr_from_device");
    // Control words and descriptors are read before anything else because the DMA way below
    // programs this same engine: read later, the descriptors would be the loader's own and not the
    // test's. They are stored raw, so the model gets all bits that the card returned.
    for (int w = 0; w < 2; ++w)
        read_into_model(*this, model, BAR4, register_name("DMACTLP_%d", w), 0, BAR_FLAG_ANY, true);
    for (int n = 0; n < PDMA_DESCRIPTORS; ++n)
        for (int w = 0; w < 4; ++w)
            read_into_model(*this, model, BAR4, register_name("DMADESP_%03d_%01d", n, w), 0, BAR_FLAG_ANY, true);
    // The engine must be stopped before program_pdma gives it new descriptors.
    write_bar(BAR4, "DMACTLP_0", DMA_CONTROL_STOP, 0, slot, BAR_FLAG_ANY, 0, 8);

    if (monitor->pio_trans) {
        for (int c : cores)
            read_core_svr(model, unsigned(c));
        read_system_common_svr(model);
    } else {
        int descriptors = 0;
        for (int c : cores) {
            // The card needs the address that virt2phys4trans gives for the core's host page; the
            // memcpy further down reads the same page through its ordinary pointer.
            const unsigned long long page = virt2phys4trans((unsigned long long)monitor->svr_page[c], gFD[slot], 0, slot);
            // Each core takes the next descriptor, so cores 0, 2 and 5 use descriptors 0, 1 and 2.
            // Nothing moves until run_pdma is called with the count.
            program_pdma(slot, descriptors++, FROM_CARD_USER, (unsigned long long)(c) * BAR2_CORE_STRIDE, page,
                         format_text("reading back the user registers of core %d", c) + ft_file_place());
            util()->output_mes("DMA: reading from Node%d.CORE%d user Register.\n", slot, c);
            // In this mode the single reads below are skipped, but the core's descriptor is
            // already programmed and its user image still arrives.
            if (monitor->mode & mode_bit(MODE_BIT_SINGLE_CORE_PARA))
                continue;
            for (int d = 0; d < 4; ++d)
                read_into_model(*this, model, BAR2, register_name("CRD%02d", d), c, BAR_FLAG_ANY, false);
            // These registers lie in BAR4, so the BAR2 image does not bring them. The number in
            // the JIDR name places nothing; the core argument does, which is why DIDR can go
            // without one.
            for (const std::string& name : {std::string("EXSRAR"), std::string("HCR"), register_name("JIDR%02d", c),
                                            std::string("DIDR")})
                read_into_model(*this, model, BAR4, name, c, BAR_FLAG_ANY, false);
        }
        // A failed transfer leaves the model as it was; the verdict already
        // records the failure.
        const bool cores_ok = run_pdma(model, descriptors, slot);
        for (int c : cores) {
            Core* mc = model->core_at(unsigned(c));
            if (!mc)
                continue;
            if (cores_ok)
                std::memcpy(mc->user_pre, monitor->svr_page[c], USER_IMAGE_BYTES);
            // Read for every core, even after a failed transfer. IC has to follow the memcpy,
            // which would otherwise replace the raw value with the one from the image.
            read_into_model(*this, model, BAR4, "EXS", c, BAR_FLAG_ANY, true);
            read_into_model(*this, model, BAR2, "IC", c, BAR_FLAG_ANY, true);
        }

        const auto node_page = (unsigned long long)monitor->node_page;
        const auto node_page2 = (unsigned long long)monitor->node_page2;
        const std::string place = ft_file_place();
        // The second batch begins again at descriptor 0, so it may be programmed only after the
        // first run_pdma has returned. The host page mirrors the card's BAR2 record, hence
        // CR_IMAGE_OFFSET on both the card side and the host side.
        program_pdma(slot, 0, FROM_CARD_CR, BAR2_COMMON_OFFSET + CR_IMAGE_OFFSET,
                     virt2phys4trans(node_page, gFD[slot], 0, slot) + CR_IMAGE_OFFSET,
                     "reading back the communication registers" + place);
        program_pdma(slot, 1, FROM_CARD_NODE_BAR4, BAR4_COMMON_OFFSET, virt2phys4trans(node_page2, gFD[slot], 0, slot),
                     "reading back the card registers of BAR4" + place);
        util()->output_mes("DMA: Transfering Node[%d] SVR.  Device ==> pxrun\n", slot);
        // Both images are copied only if the whole batch succeeded; otherwise the model keeps its
        // earlier values.
        if (run_pdma(model, 2, slot)) {
            auto* pre = reinterpret_cast<unsigned char*>(model->system_common_pre);
            auto* nonpre = reinterpret_cast<unsigned char*>(model->system_common_nonpre);
            const auto* page = static_cast<const unsigned char*>(monitor->node_page);
            const auto* page2 = static_cast<const unsigned char*>(monitor->node_page2);
            std::memcpy(pre + CR_IMAGE_OFFSET, page + CR_IMAGE_OFFSET, CR_IMAGE_BYTES);
            // Copied in two pieces to spare the privileged descriptors. User DMA begins at 0x10000
            // in this record and at 0x210000 in the window, so the privileged descriptors at
            // 0x208000 fall at 0x8000, in the gap. On the card they now describe this transfer,
            // while the model must keep the test's, saved at the top.
            std::memcpy(nonpre, page2, NODE_BAR4_FIRST_BYTES);
            std::memcpy(nonpre + NODE_BAR4_SECOND_BEGIN, page2 + NODE_BAR4_SECOND_BEGIN,
                        NODE_BAR4_SECOND_END - NODE_BAR4_SECOND_BEGIN);
        }
        // The PCIATB control word lies outside the images; PIO reads it too.
        read_into_model(*this, model, BAR2, "PCIATBA", 0, BAR_FLAG_ANY, false);
    }
    // Both ways end here, after the last transfer that uses a translated address.
    virt2phys(0, gFD[slot], 2, slot);
    virt2phys4trans(0, gFD[slot], 2, slot);
    return 1;
}

// Loads one core register by register: EXS first and raw, since make_svr_list does not name it,
// then the BAR2 list and the BAR4 list through the writable-bit mask.
int Device::read_core_svr(Node* model, unsigned core)
{
    const int slot = int(model->node_num);
    const int c = int(core);
    util()->output_mes("%s core%d\n", "read_core_svr", c);
    util()->output_mes("PIO: Transfering tq[%d].core%d resource reg.  \"Device ==> pxrun\"\n", slot, c);
    read_into_model(*this, model, BAR4, "EXS", c, BAR_FLAG_ANY, true);
    std::vector<std::string> names;
    make_svr_list(names, c, 2);
    for (const std::string& name : names)
        read_into_model(*this, model, BAR2, name, c, 0, false);
    // make_svr_list adds to what the list holds. Without this, the BAR2 names would be read again
    // as BAR4 registers.
    names.clear();
    make_svr_list(names, c, 4);
    for (const std::string& name : names)
        read_into_model(*this, model, BAR4, name, c, 0, false);
    return 1;
}

// A shorter load than read_core_svr: it leaves out EXS, the vector and mask registers, and
// everything in BAR4. The names are written out here, so a register added to make_svr_list does
// not appear in this load by itself.
int Device::read_core_svr_sr(Node* model, unsigned core)
{
    const int c = int(core);
    util()->output_mes("%s core:%d\n", "read_core_svr_sr", c);
    std::vector<std::string> names = {"USRCC", "PSW", "IC", "ICE", "TMP_ICE", "VIXR",
                                      "VL",    "SAR", "PMMR", "PMCR0", "PVL32"};
    for (int i = 0; i <= 20; ++i)
        names.push_back(register_name("PMC%02d", i));
    for (int i = 0; i < 64; ++i)
        names.push_back(register_name("SR%02d", i));
    for (const std::string& name : names)
        read_into_model(*this, model, BAR2, name, c, BAR_FLAG_ANY, false);
    return 1;
}

// Loads the card's own registers, the BAR2 list and then the BAR4 list. They belong to no core, so
// core 0 is passed throughout.
int Device::read_system_common_svr(Node* model)
{
    const int slot = int(model->node_num);
    util()->output_mes("%s\n", "read_system_common_svr");
    util()->output_mes("PIO: Transfering tq[%d] system common reg.  \"device ==> pxrun\"\n", slot);
    std::vector<std::string> names;
    make_nodesvr_list(names, 0, 2);
    for (const std::string& name : names)
        read_into_model(*this, model, BAR2, name, 0, 0, false);
    names.clear();
    make_nodesvr_list(names, 0, 4);
    // make_nodesvr_list does not name the user engines' control words, so they are added here:
    // core 4, engine 1 gives "DMACTL09_0" and "DMACTL09_1".
    for (int core = 0; core < MAX_CORES; ++core)
        for (int engine = 0; engine < 2; ++engine)
            for (int w = 0; w < 2; ++w)
                names.push_back(register_name("DMACTL%02d_%d", 2 * core + engine, w));
    // Outside PIO mode the privileged engine serves the loader's own transfers, and its control
    // words are left out.
    if (monitor->pio_trans) {
        names.push_back("DMACTLP_0");
        names.push_back("DMACTLP_1");
    }
    for (const std::string& name : names)
        read_into_model(*this, model, BAR4, name, 0, 0, false);
    return 1;
}
