/* The simulator's flat C interface: a host program drives a simulated card
 * through these functions without knowing the simulator's classes. Handles
 * are plain pointers owned by the card; every one is invalid after
 * sw_tq_fini.
 *
 * The wrappers take no locks unless noted. A caller that changes registers
 * of a running card serialises with its threads through get_core_mutex and
 * get_node_mutex, releases the mutex and then calls the wake-ups. Handlers
 * are read by the threads without a lock: register them before the core or
 * DMA engine they serve runs.
 *
 * Usable from C and C++. */
#ifndef KISIM_KISIM_H
#define KISIM_KISIM_H

#include <pthread.h>

#ifdef __cplusplus
#include <atomic>

class Node;
class Core;
class Memory;
struct user_reg_pre_t;
struct system_protect_reg_pre_t;
struct system_common_reg_pre_t;
struct tq_atb_dir_t;
struct tq_atb_entry_t;
struct tq_pciatb_entry_t;
enum tq_s_regs : int;
enum tq_v_regs : int;
enum tq_sys_regs : int;
enum enum_page_size_t : int;
typedef Node tq_node;
typedef Core tq_core;
typedef unsigned long long exe_except_t;

/* Page-size code of the last ATB access made through this interface, shared
 * by every caller and card. C readers use kisim_page_size(). */
extern std::atomic<enum_page_size_t> page_size;

extern "C" {
#else
#include <stdbool.h>

typedef struct Node Node;
typedef struct Core Core;
typedef struct Memory Memory;
typedef struct Node tq_node;
typedef struct Core tq_core;
typedef struct user_reg_pre_t user_reg_pre_t;
typedef struct system_protect_reg_pre_t system_protect_reg_pre_t;
typedef struct system_common_reg_pre_t system_common_reg_pre_t;
typedef struct tq_atb_dir_t tq_atb_dir_t;
typedef struct tq_atb_entry_t tq_atb_entry_t;
typedef struct tq_pciatb_entry_t tq_pciatb_entry_t;
typedef int tq_s_regs;      /* register numbers as in ki_core.h */
typedef int tq_v_regs;
typedef int tq_sys_regs;
typedef unsigned long long exe_except_t;
#endif

/* ---- Card life ------------------------------------------------------------ */

/* A card of ncores cores whose core threads and DMA thread run; bar2/bar4 as
 * for the card model (0 = private records). */
Node* sw_tq_init(unsigned ncores, unsigned long long bar2, unsigned long long bar4);
/* Stops every thread of the card and deletes it; null is ignored. */
void sw_tq_fini(Node* node);

/* ---- Logs ------------------------------------------------------------------ */

/* The card log := path, line-buffered; a log already open is closed first.
 * 1, or 0 when the file did not open or the log it replaced lost a write or
 * its close (errno the reason, the replaced log's first). */
int kisim_open_log(Node* node, const char* path);
/* The core's execution trace := path; an open trace is closed first, as by
 * kisim_close_core_log. True when the new file opened and the replaced
 * trace was written whole; otherwise false with errno the reason, the
 * replaced trace's first. Not while holding the core mutex. */
bool kisim_open_core_log(Core* core, const char* path);
/* Closes the trace; false when none is open, or when a write of the open one
 * or its close failed (errno then gives the first failure's reason). */
bool kisim_close_core_log(Core* core);

/* ---- Getters ---------------------------------------------------------------- */

int kisim_get_core_num(Node* node);
/* Core i, or null when the card has no core i. */
Core* kisim_get_core(Node* node, unsigned i);
int kisim_core_id(Core* core);
Node* kisim_get_node(Core* core);
Memory* kisim_get_memory(Node* node);
user_reg_pre_t* kisim_get_core_reg(Core* core);
system_protect_reg_pre_t* kisim_get_system_reg(Core* core);
system_common_reg_pre_t* kisim_get_common_reg(Node* node);
/* The core mutex. A running core thread holds it over batches of
 * instructions; a caller blocked in pthread_mutex_lock on it ends the batch
 * after the instruction being executed, as Core::lock_from_outside does
 * from C++ code inside the simulator, and waits about as long as a sleeping
 * thread takes to wake (with the GNU C library; with another, the core
 * thread cannot see the caller, who may wait for many batches). */
pthread_mutex_t* get_core_mutex(Core* core);
pthread_mutex_t* get_node_mutex(Node* node);

/* ---- Card memory ------------------------------------------------------------
 * n = 1, 2, 4, 8 bytes, little-endian. No suffix: a physical card address;
 * _atb: a logical address of the core, translated by its ATB (the page-size
 * code lands in page_size); _pciatb: a BAR01 offset translated by the card's
 * PCIATB. Each returns the exception word of the access. */

exe_except_t kisim_memory_load1b(Memory* mem, unsigned long long addr, unsigned long long* out);
exe_except_t kisim_memory_load2b(Memory* mem, unsigned long long addr, unsigned long long* out);
exe_except_t kisim_memory_load4b(Memory* mem, unsigned long long addr, unsigned long long* out);
exe_except_t kisim_memory_load8b(Memory* mem, unsigned long long addr, unsigned long long* out);
exe_except_t kisim_memory_load1b_atb(Memory* mem, Core* core, unsigned long long addr,
                                     unsigned long long* out);
exe_except_t kisim_memory_load2b_atb(Memory* mem, Core* core, unsigned long long addr,
                                     unsigned long long* out);
exe_except_t kisim_memory_load4b_atb(Memory* mem, Core* core, unsigned long long addr,
                                     unsigned long long* out);
exe_except_t kisim_memory_load8b_atb(Memory* mem, Core* core, unsigned long long addr,
                                     unsigned long long* out);
exe_except_t kisim_memory_load1b_pciatb(Memory* mem, Node* node, unsigned long long addr,
                                        unsigned long long* out);
exe_except_t kisim_memory_load2b_pciatb(Memory* mem, Node* node, unsigned long long addr,
                                        unsigned long long* out);
exe_except_t kisim_memory_load4b_pciatb(Memory* mem, Node* node, unsigned long long addr,
                                        unsigned long long* out);
exe_except_t kisim_memory_load8b_pciatb(Memory* mem, Node* node, unsigned long long addr,
                                        unsigned long long* out);

exe_except_t kisim_memory_store1b(Memory* mem, unsigned long long addr, unsigned char v);
exe_except_t kisim_memory_store2b(Memory* mem, unsigned long long addr, unsigned short v);
exe_except_t kisim_memory_store4b(Memory* mem, unsigned long long addr, unsigned int v);
exe_except_t kisim_memory_store8b(Memory* mem, unsigned long long addr, unsigned long long v);
exe_except_t kisim_memory_store1b_atb(Memory* mem, Core* core, unsigned long long addr,
                                      unsigned char v);
exe_except_t kisim_memory_store2b_atb(Memory* mem, Core* core, unsigned long long addr,
                                      unsigned short v);
exe_except_t kisim_memory_store4b_atb(Memory* mem, Core* core, unsigned long long addr,
                                      unsigned int v);
exe_except_t kisim_memory_store8b_atb(Memory* mem, Core* core, unsigned long long addr,
                                      unsigned long long v);
exe_except_t kisim_memory_store1b_pciatb(Memory* mem, Node* node, unsigned long long addr,
                                         unsigned char v);
exe_except_t kisim_memory_store2b_pciatb(Memory* mem, Node* node, unsigned long long addr,
                                         unsigned short v);
exe_except_t kisim_memory_store4b_pciatb(Memory* mem, Node* node, unsigned long long addr,
                                         unsigned int v);
exe_except_t kisim_memory_store8b_pciatb(Memory* mem, Node* node, unsigned long long addr,
                                         unsigned long long v);

/* The permitted card-memory region [start, start + size); 0. */
int kisim_init_tqmaa(Memory* mem, unsigned long long start, unsigned long long size);
/* The page-size code last stored in page_size (1 = 2 MiB, 2 = 64 MiB,
 * 4 = no ATB directory hit). */
int kisim_page_size(void);

/* ---- Handlers: each stores the pointer and returns 1 ------------------------ */

/* Card exception handler: called on a core's stop when EXS bits 3..2 ask for
 * one; it takes precedence over the core handlers. */
int kisim_register_exception_handler(Node* node, void (*handler)(tq_node*));
int kisim_register_exception_handler_x_a(Core* core, void (*handler)(tq_core*, void*), void* arg);
int kisim_register_exception_handler_x(Core* core, void (*handler)(tq_core*));
/* Called after each descriptor of the core's user DMA engines. The DMA
 * handlers run on the card's DMA thread with the card mutex released, so
 * they may use this interface, wake-ups and register access included. */
int kisim_register_udma_int_handler(Core* core, void (*handler)(tq_core*));
/* Called after each privileged DMA descriptor; the form with an argument
 * first. */
int kisim_register_dma_int_handler_a(Node* node, void (*handler)(tq_node*, void*), void* arg);
int kisim_register_dma_int_handler(Node* node, void (*handler)(tq_node*));

/* ---- Registers ----------------------------------------------------------------- */

unsigned long long kisim_core_sreg_get(Core* core, tq_s_regs r);
void kisim_core_sreg_set(Core* core, tq_s_regs r, unsigned long long v);
unsigned long long kisim_core_sysreg_get(Core* core, tq_sys_regs r);
void kisim_core_sysreg_set(Core* core, tq_sys_regs r, unsigned long long v);
unsigned long long kisim_core_vreg_get(Core* core, tq_v_regs kind, int reg, int i);
/* An element write without a mask. */
void kisim_core_vreg_set(Core* core, tq_v_regs kind, unsigned long long v, int reg, int i);
/* The communication-register function window (BAR4 offsets). */
exe_except_t kisim_read_cr(Node* node, unsigned long long addr, unsigned long long* out);
exe_except_t kisim_write_cr(Node* node, unsigned long long addr, unsigned long long v);

/* ---- Translation tables ---------------------------------------------------------- */

/* Directory i and its 256 entries through the writable-bit masks; 1, or 0
 * storing nothing when i is out of range. */
int kisim_update_atb(Core* core, tq_atb_dir_t* dir, tq_atb_entry_t* entries, int i);
int kisim_update_dmaatb(Node* node, tq_atb_dir_t* dir, tq_atb_entry_t* entries, int i);
/* Stores nothing (the PCIATB is loaded through the register images); 1. */
int kisim_update_pciatb(Node* node, tq_pciatb_entry_t* entries, int n);

/* ---- Wake-ups: call them without holding the card or core mutex ----------------- */

/* Lets the DMA thread run a pass when an engine has work. */
void dma_registers_updated(Node* node);
/* Lets the core thread run when EXS says running (bits 1..0 = 2). */
void core_registers_updated(Core* core);

/* ---- Host memory ------------------------------------------------------------------ */

/* Makes [base, base + len) of this process reachable by the card (DMA,
 * host-memory instructions, EXS stores); 0, or -1 for a null base, an empty
 * or wrapping range, or one overlapping a registered range. */
int kisim_register_host_range(void* base, unsigned long long len);
/* Withdraws the range registered at base; 0, or -1 when none was. */
int kisim_unregister_host_range(void* base);
/* Kept for hosts of the older interface: ignores its arguments; 1. */
int tq_register_hostmem(unsigned long long a, unsigned long long b, unsigned long long c);

/* ---- Others ------------------------------------------------------------------------- */

/* The state dump of core 0 and the card: "<prefix>.yaml" and companions. */
void dump_yaml(Node* node, const char* prefix);
/* Prints "Test" and the decimal IC of the record on standard output; 0. */
int test_func(user_reg_pre_t* regs);
/* "0.80"; the argument is ignored. */
const char* kisim_show_version(void* unused);

#ifdef __cplusplus
}
#endif

#endif /* KISIM_KISIM_H */
