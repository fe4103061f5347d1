// The card operations that this build does not provide yet: transfers,
// start and completion polling, clearing, PIO lists and the final check.
// Each one says so and ends the run, so that nothing reports success for
// work it did not do.
#include "device/device.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"

namespace {

[[noreturn]] void not_built(Util* util, const char* operation)
{
    util->output_err("PXR: [Error] %s is not available in this build.\n", operation);
    exit_pxrun(1);
}

}  // namespace

int Device::write_pmem(Node*, const YamlNode&) { not_built(util(), "write_pmem"); }
int Device::final_check(char*, int) { not_built(util(), "final_check"); }
int Device::start(Node*, const YamlNode&) { not_built(util(), "start"); }
unsigned Device::is_stopped(unsigned, int) { not_built(util(), "is_stopped"); }
int Device::write_system_common_svr(Node*) { not_built(util(), "write_system_common_svr"); }
int Device::read_core_svr(Node*, unsigned) { not_built(util(), "read_core_svr"); }
int Device::read_core_svr_sr(Node*, unsigned) { not_built(util(), "read_core_svr_sr"); }
int Device::read_mem(Node*, const YamlNode&, std::string) { not_built(util(), "read_mem"); }
void Device::read_mem_core(Node*, std::string, const YamlNode&, int, int, int) { not_built(util(), "read_mem_core"); }
int Device::write_lmem(Node*, unsigned, const YamlNode&) { not_built(util(), "write_lmem"); }
int Device::clear(int, int) { not_built(util(), "clear"); }
int Device::write_gx_mem(Node*, const YamlNode&) { not_built(util(), "write_gx_mem"); }
int Device::read_gx_mem(Node*, const YamlNode&) { not_built(util(), "read_gx_mem"); }
int Device::set_dma_ctl(Node*) { not_built(util(), "set_dma_ctl"); }
