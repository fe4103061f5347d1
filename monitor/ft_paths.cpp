/*
 * Builds the paths the monitor uses by putting an optional root directory, from the environment
 * variable PXRUN_ROOT, before fixed paths. Each function goes through ft_path, directly or by way
 * of ft_result_dir, so one variable moves them all. The variable is read anew on each call, so a
 * change during a run affects only paths built later.
 */
#include "monitor/ft_paths.h"

#include <cstdlib>

std::string ft_root()
{
    const char* root = std::getenv("PXRUN_ROOT");
    if (root == nullptr)
        return "";
    std::string r = root;
    // "/tmp/r//" becomes "/tmp/r", and "/" becomes empty, the same as an unset variable.
    while (!r.empty() && r.back() == '/')
        r.pop_back();
    // A root of "/" is the host itself.
    return r;
}

std::string ft_path(std::string_view path)
{
    // No slash is put between the two parts: a path without a leading one would run into the
    // root's last name.
    return ft_root() + std::string(path);
}

std::string ft_result_dir()
{
    return ft_path(ft_paths::RESULT_DIR);
}

// The log names are joined with "%s/..." to a directory that already ends
// in "/", so two slashes stand before the file name, as on the host.
std::string ft_monitor_log_path()
{
    return ft_result_dir() + "/ft_tq.log";
}

std::string ft_card_log_path(int card)
{
    return ft_result_dir() + "/ft_tq" + std::to_string(card) + ".log";
}

std::string ft_card_lock_path(int card)
{
    return ft_result_dir() + "/ft_tq" + std::to_string(card) + ".lock";
}

std::string ft_catalog_dir()
{
    return ft_path(ft_paths::CATALOG_DIR);
}

std::string ft_mtq_catalog_path(long run)
{
    // The run number follows the constant directly, with no separator.
    return ft_path(ft_paths::MTQ_CATALOG) + std::to_string(run) + ".cata";
}

std::string ft_default_ex_list_path()
{
    return ft_path(ft_paths::DEFAULT_EX_LIST);
}

std::string ft_ft_dir()
{
    return ft_path(ft_paths::FT_DIR);
}

std::string ft_status_file_path(int card)
{
    return ft_path(ft_paths::STATUS_FILE) + std::to_string(card);
}

std::string ft_int_file_path(int card)
{
    return ft_path(ft_paths::INT_FILE) + std::to_string(card);
}

std::string ft_bar_map_script_path()
{
    return ft_path(ft_paths::BAR_MAP_DIR) + "/" + std::string(ft_paths::BAR_MAP_SCRIPT);
}

std::string ft_card_tool_path()
{
    return ft_path(ft_paths::CARD_TOOL);
}

std::string ft_card_prepro_path()
{
    return ft_path(ft_paths::CARD_PREPRO);
}

std::string ft_device_node_path(int slot)
{
    return ft_path(ft_paths::DEVICE_NODE) + std::to_string(slot);
}

std::string ft_sysfs_path(std::string_view below)
{
    // below is appended as it is, so the caller supplies any slash needed between the two.
    return ft_path(ft_paths::SYSFS_DIR) + std::string(below);
}

std::string ft_nr_hugepages_path()
{
    return ft_path(ft_paths::NR_HUGEPAGES);
}

std::string ft_meminfo_path()
{
    return ft_path(ft_paths::MEMINFO);
}
