#include "monitor/ft_run_catalog.h"

#include <unistd.h>


namespace {

std::string run_catalog;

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
    if (!run_catalog.empty())
        unlink(run_catalog.c_str());
    run_catalog.clear();
}
