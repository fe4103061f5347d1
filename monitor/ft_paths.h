// Every fixed path of the monitor, in one place.
//
// The card's management tool, the card maker's tools and the kernel all live
// at fixed places of the host. When the environment variable PXRUN_ROOT names
// a directory, every one of these absolute paths is taken below it instead, so
// that tests and demonstrations run against a tree of their own; unset (or
// empty), the paths are exactly the host's.
#pragma once

#include <string>
#include <string_view>

namespace ft_paths {

// The host paths as the system knows them.
inline constexpr std::string_view RESULT_DIR = "/var/opt/orv/tq3//td/ft/result/";
inline constexpr std::string_view CATALOG_DIR = "/var/opt/orv/tq3/td/ft/catalog/";
// The card-pair catalog of one run: this text, the run's process id, ".cata".
inline constexpr std::string_view MTQ_CATALOG = "/var/opt/orv/tq3/td/ft/catalog/tmp_MTQ_";
inline constexpr std::string_view DEFAULT_EX_LIST = "/var/opt/orv/tq3/td/ft/catalog/default_ex_list";
inline constexpr std::string_view FT_DIR = "/var/opt/orv/tq3/td/ft/FTs/";
inline constexpr std::string_view STATUS_FILE = "/var/opt/orv/tq3/zar/td/td_status.tq";
inline constexpr std::string_view INT_FILE = "/var/opt/orv/tq3/td/ft/int/interrupt.tq";
inline constexpr std::string_view BAR_MAP_DIR = "/opt/orv/tq3/td/ft/";
inline constexpr std::string_view BAR_MAP_SCRIPT = "./prepro.pl";
inline constexpr std::string_view BAR_MAP_ARG = "0039";
inline constexpr std::string_view CARD_TOOL = "/opt/orv/tq/bin/tqcmd";
inline constexpr std::string_view CARD_PREPRO = "/opt/orv/tq3/td/ft/prepro.orv";
inline constexpr std::string_view DEVICE_NODE = "/dev/tqslot";
inline constexpr std::string_view SYSFS_DIR = "/sys";
inline constexpr std::string_view NR_HUGEPAGES = "/proc/sys/vm/nr_hugepages";
inline constexpr std::string_view MEMINFO = "/proc/meminfo";

}  // namespace ft_paths

// The directory that PXRUN_ROOT names, without trailing slashes; "" when the
// variable is unset or empty.
std::string ft_root();

// path taken below ft_root() (path itself when there is no root).
std::string ft_path(std::string_view path);

// The monitor's files, each already below the root.
std::string ft_result_dir();               // "/var/opt/orv/tq3//td/ft/result/"
std::string ft_monitor_log_path();         // result directory + "/ft_tq.log"
std::string ft_card_log_path(int card);    // result directory + "/ft_tq%d.log"
std::string ft_card_lock_path(int card);   // result directory + "/ft_tq%d.lock"
std::string ft_catalog_dir();
std::string ft_mtq_catalog_path(long run);  // "tmp_MTQ_%ld.cata" of the run's process id
std::string ft_default_ex_list_path();
std::string ft_ft_dir();
std::string ft_status_file_path(int card); // status file followed by the card number
std::string ft_int_file_path(int card);    // interrupt file followed by the card number
std::string ft_bar_map_script_path();      // "/opt/orv/tq3/td/ft/" + "/" + "./prepro.pl"
std::string ft_card_tool_path();
std::string ft_card_prepro_path();
std::string ft_device_node_path(int slot); // "/dev/tqslot%d"
std::string ft_sysfs_path(std::string_view below);  // "/sys" + below
std::string ft_nr_hugepages_path();
std::string ft_meminfo_path();
