// Window offsets to model records; see device_model.h.
#include "device/device_model.h"

#include "kisim/ki_node.h"
#include "kisim/ki_regs.h"
#include "kisim/ki_util.h"

namespace {

unsigned char* bytes(void* record)
{
    return static_cast<unsigned char*>(record);
}

// Regions are tested from the highest base down, so each subtraction starts from an offset already
// at or above that base. Below the common record the offset splits into a core number, the
// quotient by the stride, and a place in that core's slot, the remainder, which selects the
// protected or the user record.
unsigned char* locate_bar2(Node* m, unsigned long long offset)
{
    if (offset >= BAR2_SIZE)
        return nullptr;
    if (offset >= BAR2_COMMON_OFFSET)
        return bytes(m->system_common_pre) + (offset - BAR2_COMMON_OFFSET);
    Core* c = m->core_at(unsigned(offset / BAR2_CORE_STRIDE));
    if (!c)
        return nullptr;
    const unsigned long long in_core = offset % BAR2_CORE_STRIDE;
    if (in_core >= BAR2_SYSTEM_PROTECT_OFFSET)
        return bytes(c->system_protect_pre) + (in_core - BAR2_SYSTEM_PROTECT_OFFSET);
    return bytes(c->user_pre) + in_core;
}

unsigned char* locate_bar4(Node* m, unsigned long long offset)
{
    // The bound is the end of the common record itself, so the first byte past it gives null.
    if (offset >= BAR4_COMMON_OFFSET + sizeof(system_common_reg_nonpre_t))
        return nullptr;
    if (offset >= BAR4_COMMON_OFFSET)
        return bytes(m->system_common_nonpre) + (offset - BAR4_COMMON_OFFSET);
    Core* c = m->core_at(unsigned(offset / BAR4_CORE_STRIDE));
    if (!c)
        return nullptr;
    const unsigned long long in_core = offset % BAR4_CORE_STRIDE;
    if (in_core >= BAR4_SYSTEM_PROTECT_OFFSET)
        return bytes(c->system_protect_nonpre) + (in_core - BAR4_SYSTEM_PROTECT_OFFSET);
    return bytes(c->user_nonpre) + in_core;
}

}  // namespace

unsigned long long* model_register(Node* model, unsigned bar, unsigned long long offset)
{
    // Only whole 8-byte words can be addressed: offset 0x10 passes, 0x14 gives null.
    if (!model || offset % 8 != 0)
        return nullptr;
    unsigned char* p = bar == 2 ? locate_bar2(model, offset) : bar == 4 ? locate_bar4(model, offset) : nullptr;
    return reinterpret_cast<unsigned long long*>(p);
}

unsigned long long model_word(Node* model, unsigned bar, unsigned long long offset)
{
    // A result of 0 is either a stored zero or no register at all; a caller that must tell them
    // apart needs model_register.
    const unsigned long long* p = model_register(model, bar, offset);
    return p ? *p : 0;
}

void model_store(Node* model, unsigned bar, unsigned long long offset, unsigned long long value)
{
    // The model's register window takes values most significant byte first.
    model->write_gs_data(offset, reverse_endian(value, 8), 8, bar, 1);
}

void model_store_raw(Node* model, unsigned bar, unsigned long long offset, unsigned long long value)
{
    // A value for an offset without a record is dropped silently.
    if (unsigned long long* p = model_register(model, bar, offset))
        *p = value;
}
