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

// A bit number for mode_bit, not a mask.
constexpr int MODE_BIT_ERR_INFO_ES_BIT = 28;

}  // namespace

void PioContext::fail()
{
    result = 0;
    dev.monitor->pio_ok = 0;
}

bool PioContext::mismatch_shown()
{
    // Every mismatch fails the list, including those past the limit that are only counted.
    fail();
    return ++mismatches <= MISMATCHES_SHOWN;
}

void PioContext::report_unshown_mismatches()
{
    // The first test also keeps the unsigned subtraction below from wrapping.
    if (mismatches > MISMATCHES_SHOWN && log)
        output_res(log, "HOST %s : %llu more mismatches, not shown (%llu in all)\n", list_key,
                   mismatches - MISMATCHES_SHOWN, mismatches);
}

void PioContext::malformed(const YamlNode& where, const std::string& what)
{
    // The log line depends on what refuse_in_test returns and on a log being there; the failure
    // below depends on neither.
    if (refuse_in_test(*dev.monitor, where, std::string("HOST ") + list_key + " " + what) && log)
        output_res(log, "UIO_ERROR : %s\n", what.c_str());
    fail();
}

bool PioContext::write(unsigned window, unsigned long long address, unsigned long long value, unsigned size)
{
    if (window == BAR01)
        return dev.write_bar01(address, value, slot, int(size), page_mode) != 0;
    // The result of write_bar is not looked at, so for windows other than BAR01 true means only
    // that the range lies inside the window.
    if (!Device::window_holds(window, address, size))
        return false;
    dev.write_bar(window, "DIRECT", value, 0, slot, BAR_FLAG_OFFSET, address, size);
    return true;
}

bool PioContext::read(unsigned window, unsigned long long address, unsigned size, unsigned long long* value)
{
    *value = 0;
    // The value was zeroed first, so a read refused by the window check below leaves 0 with the
    // caller.
    if (window == BAR01)
        return dev.read_bar01(address, value, slot, int(size), page_mode, 0) != 0;
    if (!Device::window_holds(window, address, size))
        return false;
    // The host reads whatever register it names: the control model's marks
    // say what the comparison reads back after the run, not what the card
    // holds.
    dev.read_bar(window, "DIRECT", value, 0, slot, BAR_FLAG_OFFSET | BAR_FLAG_ANY, address, size);
    return true;
}

bool fits_unit(unsigned long long value, unsigned size)
{
    // Eight bytes are decided before the shift, because shifting a 64-bit value by 64 is
    // undefined. With size 1, 0xFF passes and 0x100 leaves 1 after the shift, so it does not fit.
    return size >= 8 || value >> (8 * size) == 0;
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
    // A node that is no sequence counts as success with nothing run.
    if (!list.is_sequence())
        return 1;
    const unsigned char result = form == 0 ? exec_pio_text(pio, list, trace) : exec_pio_map(pio, list);
    // Has to follow the whole list, when the mismatch count is final.
    pio.report_unshown_mismatches();
    return result;
}

bool Device::pio_atomic(int slot, unsigned long long offset, PioAtomicOp op, unsigned size, unsigned long long value,
                        unsigned long long compare, unsigned long long* old)
{
    // The size is subtracted from the window size rather than added to the offset, so a huge
    // offset cannot wrap past the check. On false, old is left untouched.
    if ((size != 4 && size != 8) || offset % size != 0 || offset > BAR01_SIZE - size || !bar[BAR01][slot])
        return false;
    *old = ::pio_atomic(static_cast<unsigned char*>(bar[BAR01][slot]) + offset, op, size, value, compare);
    return true;
}
