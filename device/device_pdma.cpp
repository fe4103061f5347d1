// The card's privileged DMA engine as the register and memory transfers use
// it: program descriptors, start the engine, wait for the descriptors and
// stop it again.
#include <unistd.h>

#include <cstdio>

#include "device/device.h"
#include "kisim/ki_dma_engine.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"
#include "monitor/ft_yaml.h"

namespace {

constexpr int WAIT_ATTEMPTS = 1000;
constexpr unsigned WAIT_PER_DESCRIPTOR_US = 100;
constexpr unsigned long long PDMA_START = 1;
constexpr unsigned long long PDMA_STOP = 2;

std::string descriptor_word_name(int n, int word)
{
    char name[32];
    std::snprintf(name, sizeof name, "DMADESP_%03d_%1d", n, word);
    return name;
}

bool finished(unsigned long long word0)
{
    const unsigned long long status = word0 & DMA_DESC_STATUS;
    return status == 0 || status == DMA_STATUS_FINISHED;
}

}  // namespace

void Device::program_pdma(int slot, int n, unsigned long long word1, unsigned long long source,
                          unsigned long long destination, const std::string& what)
{
    if (slot >= 0 && slot < DEVICE_SLOTS && n >= 0 && n < PDMA_DESCRIPTORS)
        pdma_what[slot][n] = what;
    const unsigned long long words[4] = {DMA_DESC_ARMED, word1, source, destination};
    for (int w = 0; w < 4; ++w)
        write_bar(BAR4, descriptor_word_name(n, w).c_str(), words[w], 0, slot, BAR_FLAG_ANY, 0, 8);
}

bool Device::run_pdma(Node* model, int count, int slot)
{
    write_bar(BAR4, "DMACTLP_1", 0, 0, slot, BAR_FLAG_ANY, 0, 8);
    write_bar(BAR4, "DMACTLP_0", PDMA_START, 0, slot, BAR_FLAG_ANY, 0, 8);
    const bool ok = wait_pdma(model, count, unsigned(slot));
    write_bar(BAR4, "DMACTLP_0", PDMA_STOP, 0, slot, BAR_FLAG_ANY, 0, 8);
    return ok;
}

bool Device::wait_pdma(Node* /*model*/, int count, unsigned card)
{
    util()->output_mes("-- %s -- pointer:%d\n", "wait_pdma", count);
    const int slot = int(card);
    std::vector<bool> done(size_t(count > 0 ? count : 0), false);
    std::vector<unsigned long long> status(done.size(), 0);
    bool complete = false;
    for (int attempt = 0; attempt < WAIT_ATTEMPTS && !complete; ++attempt) {
        usleep(unsigned(count) * WAIT_PER_DESCRIPTOR_US);
        complete = true;
        for (int i = 0; i < count; ++i) {
            if (done[size_t(i)])
                continue;
            unsigned long long word0 = 0;
            read_bar(BAR4, descriptor_word_name(i, 0).c_str(), &word0, 0, slot, BAR_FLAG_ANY, 0, 8);
            if (finished(word0)) {
                done[size_t(i)] = true;
                status[size_t(i)] = word0;
            } else {
                complete = false;
            }
        }
    }
    if (!complete) {
        // A card that never finishes its transfers has failed, whatever the
        // test asked of it: nothing it does afterwards can be trusted, so
        // the process ends with a failure status.
        util()->output_err("PXR: [Error] %s: TQ[%d] may have some failures: its privileged DMA engine did not finish "
                           "%d transfers.\n",
                           monitor->FT_NAME.c_str(), card, count);
        exit_pxrun(1);
    }
    if (count == 0)
        return true;
    // A finished descriptor may still have failed: the engine leaves the
    // exception in its status word and flags the error in its control word.
    // What the transfer should have brought cannot be trusted: the test of
    // this card fails, and the message says what was moved and where the
    // test gave it.
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        if (status[size_t(i)] & DMA_DESC_EXCEPTION) {
            const char* what = slot < DEVICE_SLOTS && i < PDMA_DESCRIPTORS ? pdma_what[slot][i].c_str() : "";
            fail_test("TQ[%d] DMA descriptor %d failed (%016llx) %s", card, i, status[size_t(i)], what);
            ok = false;
        }
    }
    unsigned long long control1 = 0;
    read_bar(BAR4, "DMACTLP_1", &control1, 0, slot, BAR_FLAG_ANY, 0, 8);
    if (control1 & DMA_CTL_ERROR) {
        if (ok)
            fail_test("TQ[%d] DMA engine reported an error (%016llx)%s", card, control1, ft_file_place().c_str());
        ok = false;
    }
    return ok;
}

std::string Device::ft_file_place(const YamlNode* at) const
{
    const YamlNode* doc = monitor->current_doc;
    if (at != nullptr)
        return format_text(" (FT file %s, line %d)", at->file().c_str(), at->line());
    return doc != nullptr ? " (FT file " + doc->file() + ")" : std::string();
}
