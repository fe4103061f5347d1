/*
 * Probes the file system before a run and turns the first problem found into one line of text. The
 * helpers return an errno value, 0 meaning no objection, and the two public checks word it with
 * strerror. Inputs are really opened, while the other files are only asked about through
 * faccessat, so nothing is created or changed.
 */
#include "monitor/ft_preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "monitor/ft_paths.h"

namespace {

// 0 when path can be opened for reading, else the reason.
int read_error(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    // A directory opens read-only without error, so it is turned into EISDIR here; errno is saved
    // before close can overwrite it.
    const int e = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    close(fd);
    return e;
}

bool lacks_rights(int e)
{
    // Other errors, ENOENT among them, do not count as missing rights and pass.
    return e == EACCES || e == EPERM || e == EROFS;
}

// The reason why this process may not open an existing file with mode, or
// create it in its directory; 0 when it may (or when nothing is there).
int rights_error(const std::string& path, int mode)
{
    // AT_EACCESS tests the effective ids, as open does, not the real ones.
    if (faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    // "/a/b.log" gives "/a/"; without a slash, npos + 1 wraps to 0 and the empty result becomes
    // "." below.
    const std::string dir = path.substr(0, path.find_last_of('/') + 1);
    if (faccessat(AT_FDCWD, dir.empty() ? "." : dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return 0;
    return errno;
}

}  // namespace

std::string check_run_inputs(const std::string& catalog, const std::string& ft_file)
{
    if (catalog.empty() && ft_file.empty())
        return "no catalog or FT file given: use -a CATALOG or -f FILE";
    if (!catalog.empty() && !ft_file.empty())
        return "a catalog and an FT file given: use -a CATALOG or -f FILE, not both";
    if (!catalog.empty())
        if (const int e = read_error(catalog))
            return "catalog " + catalog + ": " + std::strerror(e);
    if (!ft_file.empty())
        if (const int e = read_error(ft_file))
            return "FT file " + ft_file + ": " + std::strerror(e);
    return "";
}

std::string check_file_rights(const std::vector<int>& cards)
{
    struct Wanted {
        std::string kind;
        std::string path;
        bool may_be_created;
    };
    std::vector<Wanted> files;
    for (int card : cards) {
        // The order of this list decides which file is reported first.
        files.push_back({"status file", ft_status_file_path(card), false});
        files.push_back({"interrupt file", ft_int_file_path(card), false});
    }
    files.push_back({"log", ft_monitor_log_path(), true});
    for (int card : cards)
        files.push_back({"log", ft_card_log_path(card), true});

    for (const Wanted& f : files) {
        const int e = f.may_be_created ? rights_error(f.path, W_OK)
                                       : (faccessat(AT_FDCWD, f.path.c_str(), R_OK | W_OK, AT_EACCESS) == 0 ? 0 : errno);
        if (lacks_rights(e))
            return "cannot open " + f.kind + " " + f.path + ": " + std::strerror(e);
    }
    return "";
}
