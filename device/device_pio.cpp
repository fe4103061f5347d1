// Host PIO lists: the entry point and what both forms share.
#include "device/device_pio.h"

#include "device/device.h"
#include "device/device_access.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

namespace {

constexpr int MODE_BIT_ERR_INFO_ES_BIT = 28;

}  // namespace

void PioContext::fail()
{
    result = 0;
    dev.monitor->pio_ok = 0;
}

void PioContext::malformed(const std::string& what)
{
    if (log)
        output_res(log, "UIO_ERROR : %s\n", what.c_str());
    dev.monitor->util->output_err("PXR: [Error] %s: HOST %s %s\n", dev.monitor->FT_NAME.c_str(), list_key,
                                  what.c_str());
    fail();
}

bool PioContext::well_formed(const std::string& text, const ValueRule& rule, const std::string& key)
{
    if (!value_problem(text, rule))
        return true;
    dev.monitor->util->check_value(text, rule, std::string("HOST ") + list_key + " " + key);
    if (log)
        output_res(log, "UIO_ERROR : %s \"%s\" is malformed\n", key.c_str(), message_text(text).c_str());
    fail();
    return false;
}

bool pio_hex(const std::string& text, unsigned long long* value)
{
    if (value_problem(text, VALUE_NUMBER))
        return false;
    *value = str2data(text);
    return true;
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
