// This system's own implementation of the external simulation interface:
// nothing is simulated; outputs read 0.
#include "device/ies_dummy.h"

#include <time.h>

#include <cerrno>

extern "C" {

// The stubs share no state, so calls may come in any order and a read never returns what an
// earlier write passed in. Names and addresses are ignored, and an output is stored only through a
// non-null pointer. Real work is done only by advance_clock, which sleeps, and by the ius_ pair,
// which accesses the caller's own array.
void set_ft_name(int, int) {}
void wave_on(ies_u64, int* ok)
{
    // Zero tells the caller that no waveform dump was switched on.
    if (ok)
        *ok = 0;
}
void sim_start_nCORE(ies_u64, int) {}
void ies_start_DMU(void) {}

void advance_clock(unsigned ms)
{
    // Formed in 64 bits: a long pause must not wrap into a short one.
    const unsigned long long ns = (unsigned long long)ms * 1000000ull;
    // nanosleep rejects a nanosecond field of 1000000000 or more, hence the split: 2500 ms becomes
    // 2 s and 500000000 ns.
    timespec left{time_t(ns / 1000000000ull), long(ns % 1000000000ull)};
    // A signal ends the sleep early with the remainder written to left, so the next pass sleeps
    // only the rest; any other error ends the wait.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void llc_sram_clear(void) {}
// Stays 0 even after llc_sram_clear, so a caller cannot wait here for a nonzero answer.
int is_sram_clear(void) { return 0; }

void write_svr_DMU(char*, ies_u64) {}
void write_svr_DGU(char*, ies_u64) {}
void write_node_svr(char*, ies_u64) {}
void read_svr_DMU(char*, ies_u64* value)
{
    if (value)
        *value = 0;
}
void read_svr_DGU(char*, ies_u64* value)
{
    if (value)
        *value = 0;
}
void read_node_svr(char*, ies_u64* value)
{
    if (value)
        *value = 0;
}

void tqmem_write1B(ies_u64, ies_u64) {}
// The store covers a full ies_u64, so byte must point to eight writable bytes, not to a single
// char.
void tqmem_read1B(ies_u64, ies_u64* byte)
{
    if (byte)
        *byte = 0;
}
void gxmem_write1B(ies_u64, ies_u64) {}
void gxmem_read1B(ies_u64, ies_u64* byte)
{
    if (byte)
        *byte = 0;
}

int write_svr_CORE(ies_u64, ies_u64) { return 0; }
int read_svr_CORE(ies_u64, ies_u64* value)
{
    if (value)
        *value = 0;
    return 0;
}
int read_svr_multi_CORE(ies_u64, ies_u64* value)
{
    if (value)
        *value = 0;
    return 0;
}
int write_svr_multi_CORE(ies_u64, ies_u64, int) { return 0; }
int write_svr_n(ies_u64, ies_u64, int) { return 0; }
// Only the first word at value is set, whatever count is passed.
int read_svr_n(ies_u64, ies_u64* value, int)
{
    if (value)
        *value = 0;
    return 0;
}
int write_node_svr_n(ies_u64, ies_u64, int) { return 0; }
int read_node_svr_n(ies_u64, ies_u64* value, int)
{
    if (value)
        *value = 0;
    return 0;
}
int write_svr_n_multi(ies_u64, ies_u64, int, int) { return 0; }
int read_svr_n_multi(ies_u64, ies_u64* value, int, int)
{
    if (value)
        *value = 0;
    return 0;
}
int tqmem_write8B(ies_u64, ies_u64) { return 0; }
int tqmem_read8B(ies_u64, ies_u64* value)
{
    if (value)
        *value = 0;
    return 0;
}
int write_gs_SIMULATOR(int, ies_u64) { return 0; }
int is_stopped_multi_CORE(ies_u64, int) { return 0; }
int check_health_multi_CORE(ies_u64, int) { return 0; }
int is_stopped_CORE(ies_u64) { return 0; }
int is_stopped_DMU(ies_u64) { return 0; }
int check_health_CORE(ies_u64) { return 0; }
int check_health_DMU(ies_u64) { return 0; }
int ies_start_CORE(ies_u64) { return 0; }

// The caller must pass a valid array and an index inside it; index counts 64-bit elements, so 3
// addresses byte offset 24.
ies_u64 ius_set_array_value(ies_u64* array, int index, ies_u64 value)
{
    array[index] = value;
    return value;
}
ies_u64 ius_get_array_value(ies_u64* array, int index)
{
    return array[index];
}

}  // extern "C"
