/*
 * Keeps the path of this run's catalog in one process-wide string, which is set on taking
 * ownership and emptied on removal. The orphan sweep does not use that string: it finds leftovers
 * by file name and unlinks those whose process id no longer exists.
 */
#include "monitor/ft_run_catalog.h"

#include <dirent.h>
#include <unistd.h>

#include "monitor/ft_paths.h"
#include "monitor/ft_program.h"

namespace {

std::string run_catalog;

// The process id in the name of a card-pair catalog, "tmp_MTQ_<id>.cata"
// after the prefix; 0 for any other name.
pid_t run_of_catalog(const std::string& rest)
{
    const size_t digits = rest.find_first_not_of("0123456789");
    // At most nine digits are taken, so the number fits pid_t and std::stol cannot overflow:
    // "4711.cata" gives 4711, while ten digits or "47x.cata" give 0.
    if (digits == 0 || digits > 9 || digits == std::string::npos || rest.substr(digits) != ".cata")
        return 0;
    return static_cast<pid_t>(std::stol(rest.substr(0, digits)));
}

}  // namespace

void own_run_catalog(const std::string& path)
{
    run_catalog = path;
}

std::string run_catalog_path()
{
    return run_catalog;
}

void remove_run_catalog()
{
    // The path is emptied afterwards, so a second call does nothing.
    if (!run_catalog.empty())
        unlink(run_catalog.c_str());
    run_catalog.clear();
}

void remove_orphaned_run_catalogs()
{
    const std::string first = ft_path(ft_paths::MTQ_CATALOG);
    const size_t cut = first.find_last_of('/') + 1;
    const std::string dir = first.substr(0, cut);
    const std::string prefix = first.substr(cut);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const pid_t run = run_of_catalog(name.substr(prefix.size()));
        // A live run's catalog stays, as its card processes may still read it.
        if (run > 0 && !process_exists(run))
            unlink((dir + name).c_str());
    }
    closedir(d);
}
