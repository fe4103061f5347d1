// Messages, logs and the creation of the monitor's files.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kisim/ki_util.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"

namespace {

const char* const FILE_GROUP = "roruzez";
constexpr mode_t FILE_MODE = 0660;
constexpr unsigned long long CARD_LOG_LIMIT = 104857600;   // 100 MiB

// The group id of name, or false when the group does not exist.
bool lookup_group(const char* name, gid_t& gid)
{
    std::vector<char> buf(4096);
    for (;;) {
        struct group gr;
        struct group* found = nullptr;
        const int rc = getgrnam_r(name, &gr, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (found == nullptr) {
            // The reason is the lookup's own: its error, or no such group
            // (for which it gives none).
            errno = rc != 0 ? rc : ENOENT;
            return false;
        }
        gid = found->gr_gid;
        return true;
    }
}

// open(2) flags for an fopen mode; the file is always created when missing.
int open_flags(const char* mode)
{
    const bool plus = std::string_view(mode).find('+') != std::string_view::npos;
    int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC | (plus ? O_RDWR : 0);
    switch (mode[0]) {
    case 'r': return flags | (plus ? 0 : O_RDONLY);
    case 'w': return flags | (plus ? 0 : O_WRONLY);
    case 'a': return flags | O_APPEND | (plus ? 0 : O_WRONLY);
    default: return -1;
    }
}

// The per-card log of the whole process.
struct CardLog {
    FILE* stream = nullptr;
    std::string path;
};
CardLog card_log;

}  // namespace

std::string vformat(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string text(static_cast<size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::string format_text(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

void Util::output_mes(const char* /*format*/, ...)
{
}

namespace {

// Appends text after the local time to the monitor log, when it can be
// opened; a failed write of the log is reported.
void append_to_monitor_log(const std::string& text)
{
    const std::string log = ft_monitor_log_path();
    if (FILE* f = Util::ft_fopen(log.c_str(), "a")) {
        const std::time_t now = std::time(nullptr);
        std::tm t;
        localtime_r(&now, &t);
        const std::string line = format_text("%04d/%02d/%02d_%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                                             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) + text;
        Util::write_checked(f, log, line);
        Util::close_checked(f, log);
    }
}

// Appends text to the monitor log, then prints it.
void log_and_print(const std::string& text)
{
    append_to_monitor_log(text);
    std::fputs(text.c_str(), stdout);
    Util::flush_stdout();
}

// The files whose failed write has been reported, once each.
std::mutex reported_mutex;
std::set<std::string> reported_paths;

// Standard output's failure, noted once.
std::atomic<bool> stdout_failure_noted{false};

}  // namespace

void Util::output_err(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    log_and_print(text);
}

void Util::report_write_failure(const std::string& path, int err)
{
    {
        std::lock_guard<std::mutex> lock(reported_mutex);
        if (!reported_paths.insert(path).second)
            return;
    }
    record_run_failure();
    const std::string text = "PXR: [Error] cannot write " + path + ": " + std::strerror(err) + "\n";
    if (path == ft_monitor_log_path()) {
        std::fputs(text.c_str(), stdout);
        flush_stdout();
        return;
    }
    log_and_print(text);
}

bool Util::write_checked(FILE* f, const std::string& path, std::string_view text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), f) == text.size() && !std::ferror(f))
        return true;
    report_write_failure(path, errno != 0 ? errno : EIO);
    return false;
}

// errno is cleared first, so the reason is never one left by an earlier
// call (a failed open, say).
bool Util::flush_checked(FILE* f, const std::string& path)
{
    const bool lost_before = std::ferror(f) != 0;
    errno = 0;
    if (std::fflush(f) == 0 && !lost_before)
        return true;
    report_write_failure(path, errno != 0 ? errno : EIO);
    return false;
}

void Util::flush_stdout()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return;
    const int err = errno != 0 ? errno : EIO;
    if (stdout_failure_noted.exchange(true))
        return;
    append_to_monitor_log(format_text("PXR: [Warning] cannot write standard output: %s; pxrun goes on without it.\n",
                                      std::strerror(err)));
}

bool Util::close_checked(FILE* f, const std::string& path)
{
    const bool written = flush_checked(f, path);
    errno = 0;
    if (std::fclose(f) == 0)
        return written;
    if (written)
        report_write_failure(path, errno != 0 ? errno : EIO);
    return false;
}

void Util::output_vlog(const char* format, ...)
{
    if (!(monitor->mode & mode_bit(MODE_BIT_VERBOSE)))
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void Util::output_oss(std::ostringstream& stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    stream << vformat(format, args);
    va_end(args);
}

// The file is created and given its mode and group through one descriptor
// opened without following a symbolic link, so a link planted at the path
// cannot make root change another file; the stream is that descriptor.
FILE* Util::ft_fopen(const char* path, const char* mode)
{
    const int flags = open_flags(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = open(path, flags, FILE_MODE);
    if (fd < 0)
        return nullptr;
    futimens(fd, nullptr);
    fchmod(fd, FILE_MODE);
    gid_t gid;
    if (!lookup_group(FILE_GROUP, gid)) {
        std::perror("getgrnam() error");
        close(fd);
        // The reason the callers give: the monitor may not open its files.
        errno = EPERM;
        return nullptr;
    }
    if (fchown(fd, 0, gid) != 0) {
        // Not root: the file keeps its owner, as before.
    }
    if (mode[0] == 'w' && ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, mode);
    if (f == nullptr)
        close(fd);
    return f;
}

FILE* Util::handle_td_log(int mode, int card)
{
    if (mode == 0) {
        if (card_log.stream == nullptr) {
            card_log.path = ft_card_log_path(card);
            card_log.stream = ft_fopen(card_log.path.c_str(), "a");
            if (card_log.stream == nullptr) {
                std::fprintf(stderr, "ファイルのオープンに失敗しました．: %s\n", std::strerror(errno));
                return nullptr;
            }
        }
        return card_log.stream;
    }
    if (mode == 1 && card_log.stream != nullptr) {
        std::fclose(card_log.stream);
        card_log.stream = nullptr;
        if (getFileSize(card_log.path.c_str()) <= CARD_LOG_LIMIT)
            card_log.stream = ft_fopen(card_log.path.c_str(), "a");
    }
    return card_log.stream;
}

void Util::show_title()
{
    const std::string rule(51, '=');
    output_log("%s\n", rule.c_str());
    output_log("  PXR2(ASIC)  rev %s\n", "3.71");
    output_log("%s\n", rule.c_str());
    output_log("\n");
}

void Util::show_results_AA(int good)
{
    static const char* const GOOD[] = {
        "   *****     *****     *****    ****** ",
        "  *     *   *     *   *     *   *     *",
        "  *         *     *   *     *   *     *",
        "  *         *     *   *     *   *     *",
        "  *   ***   *     *   *     *   *     *",
        "  *     *   *     *   *     *   *     *",
        "  *     *   *     *   *     *   *     *",
        "  *     *   *     *   *     *   *     *",
        "   *****     *****     *****    ****** ",
    };
    static const char* const NG[] = {
        "  *     *    *****  ", "  **    *   *     * ", "  * *   *   *       ",
        "  *  *  *   *       ", "  *   * *   *   *** ", "  *    **   *     * ",
        "  *     *   *     * ", "  *     *   *     * ", "  *     *    *****  ",
    };
    const std::string rule(good ? 38 : 21, '#');
    output_mes("%s", good ? "PXR:Function Test Finished.\n" : "PXR:Error! Function Test Finished abnormally.\n");
    output_mes("%s\n", rule.c_str());
    for (const char* line : good ? GOOD : NG)
        output_mes("%s\n", line);
    output_mes("%s\n", rule.c_str());
}

int Util::kbhit()
{
    struct termios saved;
    const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        struct termios raw = saved;
        raw.c_lflag &= ~(ICANON | ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    const int flags = fcntl(STDIN_FILENO, F_GETFL, 0);
    if (flags >= 0)
        fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);

    // Through the stream, so that a key pushed back by an earlier call is
    // found again.
    const int c = std::fgetc(stdin);
    const bool got = c != EOF;
    if (!got)
        std::clearerr(stdin);

    if (tty)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (flags >= 0)
        fcntl(STDIN_FILENO, F_SETFL, flags);
    if (got) {
        std::ungetc(c, stdin);
        return 1;
    }
    return 0;
}

unsigned long long Util::getFileSize(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    const unsigned long long size = fstat(fd, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
    close(fd);
    return size;
}
