// Host PIO lists: the entry point and what both forms share.
#include "device/device_pio.h"

#include "device/device.h"
#include "device/device_access.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_util.h"
#include "monitor/ft_yaml.h"

namespace {

constexpr int MODE_BIT_ERR_INFO_ES_BIT = 28;

}  // namespace

void PioContext::fail()
{
    result = 0;
    dev.monitor->pio_ok = 0;
}

void PioContext::malformed(const YamlNode& where, const std::string& what)
{
    if (refuse_in_test(*dev.monitor, where, std::string("HOST ") + list_key + " " + what) && log)
        output_res(log, "UIO_ERROR : %s\n", what.c_str());
    fail();
}

uint8_t Device::exec_pio(Node* model, const YamlNode& list, FILE* trace, unsigned form)
{
    util()->output_mes("-- %s --\n", "exec_pio");
    const int slot = int(model->node_num);
    Node* ref = monitor->ref_node[slot];
    PioContext pio{*this,
                   model,
                   slot,
                   unsigned(model->system_common_pre->PCIATBA),
                   ref ? ref->log_file : nullptr,
                   (monitor->mode & mode_bit(MODE_BIT_ERR_INFO_ES_BIT)) != 0,
                   form == 0 ? "UIO" : "UIO_EXT"};
    if (!list.is_sequence())
        return 1;
    return form == 0 ? exec_pio_text(pio, list, trace) : exec_pio_map(pio, list);
}

bool Device::pio_atomic(int slot, unsigned long long offset, PioAtomicOp op, unsigned size, unsigned long long value,
                        unsigned long long compare, unsigned long long* old)
{
    if ((size != 4 && size != 8) || offset % size != 0 || offset > BAR01_SIZE - size || !bar[BAR01][slot])
        return false;
    *old = ::pio_atomic(static_cast<unsigned char*>(bar[BAR01][slot]) + offset, op, size, value, compare);
    return true;
}
