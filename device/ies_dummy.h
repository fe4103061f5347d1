/* The C interface of an external hardware simulation of the card, as the
 * external-simulation backend calls it.
 *
 * This system carries its own implementation of the interface: every
 * function returns at once, returns 0 and stores 0 into its outputs, except
 * advance_clock, which lets the given time pass. A real simulation links in
 * its own implementation instead.
 *
 * Usable from C and C++. */
#ifndef DEVICE_IES_DUMMY_H
#define DEVICE_IES_DUMMY_H

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long long ies_u64;

void set_ft_name(int ft_number, int unit);
/* *ok: nonzero when the waveform dump was switched on. */
void wave_on(ies_u64 start, int* ok);
void sim_start_nCORE(ies_u64 exs, int core);
void ies_start_DMU(void);
/* Lets ms milliseconds of simulated (here: real) time pass. */
void advance_clock(unsigned ms);
void llc_sram_clear(void);
/* 0 while the last-level-cache SRAM is not cleared. */
int is_sram_clear(void);

/* Registers by name: DMU, DGU and node classes. */
void write_svr_DMU(char* name, ies_u64 value);
void write_svr_DGU(char* name, ies_u64 value);
void write_node_svr(char* name, ies_u64 value);
void read_svr_DMU(char* name, ies_u64* value);
void read_svr_DGU(char* name, ies_u64* value);
void read_node_svr(char* name, ies_u64* value);

/* One byte of card memory and of host (GX) memory. */
void tqmem_write1B(ies_u64 address, ies_u64 byte);
void tqmem_read1B(ies_u64 address, ies_u64* byte);
void gxmem_write1B(ies_u64 address, ies_u64 byte);
void gxmem_read1B(ies_u64 address, ies_u64* byte);

/* The rest of the interface; nothing in this system calls them. */
int write_svr_CORE(ies_u64 name, ies_u64 value);
int read_svr_CORE(ies_u64 name, ies_u64* value);
int read_svr_multi_CORE(ies_u64 name, ies_u64* value);
int write_svr_multi_CORE(ies_u64 name, ies_u64 value, int cores);
int write_svr_n(ies_u64 name, ies_u64 value, int n);
int read_svr_n(ies_u64 name, ies_u64* value, int n);
int write_node_svr_n(ies_u64 name, ies_u64 value, int n);
int read_node_svr_n(ies_u64 name, ies_u64* value, int n);
int write_svr_n_multi(ies_u64 name, ies_u64 value, int n, int cores);
int read_svr_n_multi(ies_u64 name, ies_u64* value, int n, int cores);
int tqmem_write8B(ies_u64 address, ies_u64 value);
int tqmem_read8B(ies_u64 address, ies_u64* value);
int write_gs_SIMULATOR(int n, ies_u64 value);
int is_stopped_multi_CORE(ies_u64 cores, int n);
int check_health_multi_CORE(ies_u64 cores, int n);
int is_stopped_CORE(ies_u64 core);
int is_stopped_DMU(ies_u64 unit);
int check_health_CORE(ies_u64 core);
int check_health_DMU(ies_u64 unit);
int ies_start_CORE(ies_u64 core);

/* Element index of a 64-bit array: store (returns the value) and load. */
ies_u64 ius_set_array_value(ies_u64* array, int index, ies_u64 value);
ies_u64 ius_get_array_value(ies_u64* array, int index);

#ifdef __cplusplus
}
#endif

#endif /* DEVICE_IES_DUMMY_H */
