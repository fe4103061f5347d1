// The monitor object: construction, card models, time stamps and the mode
// word of a short option text.
#include "monitor/ft_mon.h"

#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <new>

#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_util.h"

FT_Monitor::FT_Monitor()
{
    // The monitor owns util, which points back at it; the destructor deletes util once both parse
    // slots are joined.
    util = new Util;
    util->monitor = this;
}

FT_Monitor::~FT_Monitor()
{
    // A parse thread writes into this object: it must end first.
    for (int slot = 0; slot < 2; ++slot)
        join_parse(slot);
    delete util;
}

unsigned long long err_info_mode_bit(const std::string& code)
{
    // The match is exact, so "es" gives 0.
    if (code == "ES")
        return mode_bit(MODE_BIT_ERR_INFO_ES);
    if (code == "ED")
        return mode_bit(MODE_BIT_ERR_INFO_ED);
    if (code == "EN")
        return mode_bit(MODE_BIT_ERR_INFO_EN);
    if (code == "ET")
        return mode_bit(MODE_BIT_ERR_INFO_ET);
    return 0;
}

Node* FT_Monitor::tq_init(int /*card*/, const char* name)
{
    return new Node(MAX_CARD_CORES, name, 0, 0);
}

// The seconds go through local broken-down time and back, as the monitor's
// other time stamps do.
my_tm* FT_Monitor::get_now_tm(FILE* f)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    std::tm local;
    localtime_r(&tv.tv_sec, &local);
    // The caller owns the result and must delete it; null means that no memory was left.
    my_tm* now = new (std::nothrow) my_tm;
    if (now == nullptr)
        return nullptr;
    // mktime may rewrite the fields it is given, so it works on a copy and local stays as read for
    // the output below.
    std::tm copy = local;
    now->s = static_cast<int64_t>(std::mktime(&copy));
    now->ms = tv.tv_usec / 1000;
    if (f != nullptr)
        output_res(f, "%04d/%02d/%02d %02d:%02d:%02d:%3d\n", local.tm_year + 1900, local.tm_mon + 1,
                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now->ms));
    return now;
}

long long FT_Monitor::my_tm_cmptime(const my_tm* a, const my_tm* b)
{
    // Negative when a is the earlier. For a = 5 s 100 ms and b = 3 s 900 ms this is -800 + 2000 =
    // 1200.
    return (a->ms - b->ms) + 1000 * (a->s - b->s);
}

unsigned long long FT_Monitor::analyze_ft_option(const char* text)
{
    // Bits 8 and 32 are the defaults; "IA" and "IS" below each clear bit 32 and set their own bit
    // instead.
    unsigned long long word = mode_bit(8) | mode_bit(32);
    struct {
        const char* pattern;
        int bit;
    } const flags[] = {{"EA", 52}, {"ES", 28}, {"ED", 29}, {"EN", 30},   {"ET", 31},
                       {"PARA", 6}, {"SERI", 7}, {"ROUND", 11}, {"RANDOM", 15}};
    for (std::string piece : split(text, "/")) {
        if (Util::strmatch("L*", piece.c_str())) {
            // Overwriting the "L" with "0" lets atoll read the whole piece: "L16" becomes "016",
            // read as decimal 16. piece is a copy, so the caller's text is untouched.
            piece[0] = '0';
            long long n = std::atoll(piece.c_str());
            if (n > 8192)
                n = 8191;
            word &= ~mode_bit(8);
            // The number is stored from bit 8 upward, which is why the default in bit 8 is cleared
            // first: 16 << 8 sets bit 12.
            word |= static_cast<unsigned long long>(n) << 8;
            continue;
        }
        if (Util::strmatch("IA", piece.c_str())) {
            word = (word & ~mode_bit(32)) | mode_bit(33);
            continue;
        }
        if (Util::strmatch("IS", piece.c_str())) {
            word = (word & ~mode_bit(32)) | mode_bit(34);
            continue;
        }
        // The first pattern that matches wins, and a piece that matches none is passed over
        // without an error.
        for (const auto& f : flags)
            if (Util::strmatch(f.pattern, piece.c_str())) {
                word |= mode_bit(f.bit);
                break;
            }
    }
    if (!(word & (mode_bit(42) | mode_bit(43) | mode_bit(44) | mode_bit(45))))
        word |= mode_bit(8);
    return word;
}
