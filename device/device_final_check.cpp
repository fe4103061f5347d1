// The final register check: registers listed in a comma-separated file are
// read from the card and compared under their masks; a replay script of the
// same reads goes to "fcheck.sh", every difference to "Check_Error.rep".
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "device/device.h"
#include "kisim/ki_util.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"

namespace {

// Bit 31 of a listed address selects BAR4 over BAR2; the bits below it hold the offset.
constexpr unsigned long long BAR4_SELECT = 0x80000000;
constexpr unsigned long long DIRECT_LIMIT = 0x805FFFFF;       // above: paged BAR4 access
constexpr unsigned long long PAGE_REGISTER = 0x500030;
constexpr unsigned long long DIRECT_OFFSET = 0x7FFFFFFF;
constexpr unsigned long long PAGED_OFFSET = 0x7FFFFF;

// The struct tm counts years from 1900 and months from 0, hence the two additions.
std::string local_time()
{
    const time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d_%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace

// Returns 1 when every compared register matches, which includes a list without usable lines, and
// 0 when one differs or the list cannot be opened.
int Device::final_check(char* list_file, int slot)
{
    std::ifstream list(list_file);
    if (!list)
        return 0;
    // Both files are opened for appending, so the results of several slots and runs collect in
    // them. A file that did not open is skipped, and the comparison goes on.
    FILE* script = util()->ft_fopen("fcheck.sh", "a");
    FILE* report = util()->ft_fopen("Check_Error.rep", "a");
    if (script)
        std::fprintf(script, "# tq%d results --------------------\n", slot);
    util()->output_mes("PXR: Checking final status of tq%d\n", slot);
    int result = 1;
    std::string line;
    while (std::getline(list, line)) {
        const std::vector<std::string> f = split(line, ",");
        // Blank lines and lines without a name, an address and an expected value are passed over
        // silently.
        if (f.size() < 3)
            continue;
        const std::string& name = f[0];
        const unsigned long long address = str2data(f[1]);
        const unsigned long long expected = str2data(f[2]);
        // Without a fourth field all 64 bits are compared.
        const unsigned long long mask = f.size() > 3 && !f[3].empty() ? str2data(f[3]) : ~0ull;
        const unsigned window = (address & BAR4_SELECT) ? BAR4 : BAR2;
        unsigned long long offset = address & DIRECT_OFFSET;
        // Beyond the limit the offset is split into a page and a position within 8 MiB. Address
        // 0x81234568 gives page 0x02 and offset 0x234568. The page must be written before the
        // read, or the read would hit whichever page was selected before.
        if (address > DIRECT_LIMIT) {
            const unsigned long long page = (address >> 23) & 0xFF;
            write_bar(BAR4, "DIRECT", page, 0, slot, BAR_FLAG_OFFSET, PAGE_REGISTER, 8);
            if (script)
                std::fprintf(script, "pci_mmio -f /dev/tqslot%1d -w -b4 -o 0x500030 -l 8 -d 0x%016llx\n", slot, page);
            offset = address & PAGED_OFFSET;
        }
        unsigned long long value = 0;
        // The two flags together use the offset given here and read the register whatever its
        // control mark says.
        read_bar(window, "DIRECT", &value, 0, slot, BAR_FLAG_OFFSET | BAR_FLAG_ANY, offset, 8);
        if (script) {
            std::fprintf(script, "echo %s\n", name.c_str());
            std::fprintf(script, "pci_mmio -f /dev/tqslot%1d -r -b4 -o 0x%08llx -l 8 \n", slot, offset);
        }
        // The exclusive or leaves a 1 at each differing bit, and the mask drops those that do not
        // count: value 0x15 against 0x05 under mask 0x0F passes.
        if (((value ^ expected) & mask) != 0) {
            if (report)
                std::fprintf(report, "%s: %s(%08llx) %016llx at %s\n", local_time().c_str(), name.c_str(), offset,
                             value & mask, monitor->FT_NAME.c_str());
            // The loop goes on after a difference, so one call reports all of them.
            result = 0;
        }
    }
    if (script)
        Util::close_checked(script, "fcheck.sh");
    if (report)
        Util::close_checked(report, "Check_Error.rep");
    std::printf("PXR: final check finished.\n");
    return result;
}
