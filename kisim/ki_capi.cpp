// The C interface: thin wrappers over the card, its cores and their records.
#include "kisim/kisim.h"

#include <cstdio>
#include <mutex>

#include "kisim/ki_core.h"
#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_thread.h"

namespace {

// Returned as it stands by kisim_show_version, so changing it changes what callers see.
constexpr const char* KISIM_VERSION = "0.80";

}  // namespace

extern "C" {

// ---- Card life (sw_tq_fini lives with the threads) ----------------------------

Node* sw_tq_init(unsigned ncores, unsigned long long bar2, unsigned long long bar4)
{
    // Clamped while still unsigned: a request for 4000000000 cores becomes MAX_CORES, whereas a
    // cast to int first would make it negative and slip past the comparison. Zero passes through
    // unchanged.
    return kisim_tq_init(int(ncores > unsigned(MAX_CORES) ? MAX_CORES : ncores), "Ref", bar2, bar4);
}

// ---- Logs -----------------------------------------------------------------------

int kisim_open_log(Node* node, const char* path)
{
    return node->open_log(path);
}

// Core::open_log takes the core mutex, so the calling thread must not hold the one from
// get_core_mutex. False can also mean that the replaced log failed while the new one did open;
// errno gives the reason.
bool kisim_open_core_log(Core* core, const char* path)
{
    return core->open_log(path);
}

bool kisim_close_core_log(Core* core)
{
    return core->close_log();
}

// ---- Getters ----------------------------------------------------------------------

int kisim_get_core_num(Node* node)
{
    return int(node->num_cores);
}

Core* kisim_get_core(Node* node, unsigned i)
{
    return node->core_at(i);
}

int kisim_core_id(Core* core)
{
    return core->get_core_id();
}

Node* kisim_get_node(Core* core)
{
    return core->node;
}

Memory* kisim_get_memory(Node* node)
{
    return node->mem;
}

// Hands out the live record: a store through it skips the PSW and SAR masks of set_sreg and wakes
// nobody. The pointer must not outlive the core, which frees the records it owns.
user_reg_pre_t* kisim_get_core_reg(Core* core)
{
    return core->user_pre;
}

system_protect_reg_pre_t* kisim_get_system_reg(Core* core)
{
    return core->system_protect_pre;
}

system_common_reg_pre_t* kisim_get_common_reg(Node* node)
{
    return node->system_common_pre;
}

// This is the mutex that lock_from_outside takes. It is not recursive, so a thread holding it must
// release it before calling core_registers_updated or the core log functions.
pthread_mutex_t* get_core_mutex(Core* core)
{
    return core->mutex.native_handle();
}

pthread_mutex_t* get_node_mutex(Node* node)
{
    return node->mutex.native_handle();
}

// ---- Handlers -----------------------------------------------------------------------

int kisim_register_exception_handler(Node* node, void (*handler)(tq_node*))
{
    node->exception_handler = handler;
    return 1;
}

// Kept in other fields than the handler of kisim_register_exception_handler_x, so registering one
// form leaves the other in place. Only the pointer arg is stored; what it points to must live as
// long as the handler may use it.
int kisim_register_exception_handler_x_a(Core* core, void (*handler)(tq_core*, void*), void* arg)
{
    core->set_exception_handler_x_a(handler, arg);
    return 1;
}

int kisim_register_exception_handler_x(Core* core, void (*handler)(tq_core*))
{
    core->exception_handler = handler;
    return 1;
}

int kisim_register_udma_int_handler(Core* core, void (*handler)(tq_core*))
{
    core->udma_int_handler = handler;
    return 1;
}

int kisim_register_dma_int_handler_a(Node* node, void (*handler)(tq_node*, void*), void* arg)
{
    node->set_dma_int_handler_a(handler, arg);
    return 1;
}

int kisim_register_dma_int_handler(Node* node, void (*handler)(tq_node*))
{
    node->dma_int_handler = handler;
    return 1;
}

// ---- Registers -------------------------------------------------------------------------

unsigned long long kisim_core_sreg_get(Core* core, tq_s_regs r)
{
    return core->get_sreg(r);
}

// Setting EXS here only stores the value; a sleeping core also needs core_registers_updated
// afterwards.
void kisim_core_sreg_set(Core* core, tq_s_regs r, unsigned long long v)
{
    core->set_sreg(r, v);
}

unsigned long long kisim_core_sysreg_get(Core* core, tq_sys_regs r)
{
    return core->get_sys_reg(r);
}

void kisim_core_sysreg_set(Core* core, tq_sys_regs r, unsigned long long v)
{
    core->set_sys_reg(r, v);
}

// For TQ_VMR, i is a word number here but an element number in kisim_core_vreg_set: element 70,
// set there with i = 70, is read back in word 1 at bit 57.
unsigned long long kisim_core_vreg_get(Core* core, tq_v_regs kind, int reg, int i)
{
    return core->get_vreg(kind, reg, i);
}

void kisim_core_vreg_set(Core* core, tq_v_regs kind, unsigned long long v, int reg, int i)
{
    // Mask -1 means no mask, so an element of a vector register is stored unconditionally.
    core->set_vreg(kind, v, reg, i, -1);
}

exe_except_t kisim_read_cr(Node* node, unsigned long long addr, unsigned long long* out)
{
    return node->read_cr_data(addr, out);
}

exe_except_t kisim_write_cr(Node* node, unsigned long long addr, unsigned long long v)
{
    return node->write_cr_data(addr, v);
}

// ---- Translation tables ---------------------------------------------------------------

int kisim_update_atb(Core* core, tq_atb_dir_t* dir, tq_atb_entry_t* entries, int i)
{
    return core->update_atb(dir, entries, i);
}

int kisim_update_dmaatb(Node* node, tq_atb_dir_t* dir, tq_atb_entry_t* entries, int i)
{
    return node->update_dmaatb(dir, entries, i);
}

int kisim_update_pciatb(Node* node, tq_pciatb_entry_t* entries, int n)
{
    return node->update_pciatb(entries, n);
}

// ---- Wake-ups ------------------------------------------------------------------------------

void dma_registers_updated(Node* node)
{
    node->notify_dma();
}

void core_registers_updated(Core* core)
{
    // EXS is tested under the core mutex, so the core thread cannot be
    // changing it, and a thread about to wait cannot miss the signal.
    const auto lock = core->lock_from_outside();
    // The host writes its registers before this call, so that the test sees the new EXS; for a
    // core that is not running there is nothing to wake. notify_locked relies on the lock still
    // being held here.
    if ((core->user_nonpre->EXS & 3) == EXS_RUNNING)
        core->notify_locked();
}

// ---- Host memory ------------------------------------------------------------------------------

int kisim_register_host_range(void* base, unsigned long long len)
{
    return host_mem_register(base, std::size_t(len));
}

int kisim_unregister_host_range(void* base)
{
    return host_mem_unregister(base);
}

int tq_register_hostmem(unsigned long long, unsigned long long, unsigned long long)
{
    return 1;
}

// ---- Others -----------------------------------------------------------------------------------

void dump_yaml(Node* node, const char* prefix)
{
    node->dump_yaml(prefix, 0);
}

int test_func(user_reg_pre_t* regs)
{
    std::printf("Test%llu\n", regs->IC);
    return 0;
}

// The argument is ignored. The string has static storage, so callers must not free it.
const char* kisim_show_version(void*)
{
    return KISIM_VERSION;
}

}  // extern "C"
