// The built-in simulator as a card: every slot it opens holds a simulated
// card of 18 cores with its core and DMA threads running. The register
// windows are host buffers that the simulated card's records live in, so
// the base register operations reach them as they reach a mapped card;
// card memory is the simulated card's memory; starting a core wakes its
// thread.
//
// Nothing in the monitor creates a DevKisim; the device tests and tools do.
#pragma once

#include "device/device.h"

class Core;

class DevKisim : public Device {
public:
    DevKisim() = default;
    ~DevKisim() override;

    int final_check(char* list_file, int slot) override;
    int start(Node* model, const YamlNode& scenario) override;
    int close(int slot) override;
    int write_bar01(unsigned long long address, unsigned long long data, int slot, int size,
                    unsigned page_mode) override;
    // The base accesses, serialised with the simulated core or DMA thread
    // that owns the register; EXS and DMA-control stores wake that thread.
    void write_bar(unsigned bar, const char* name, unsigned long long data, int core, int slot, int flag,
                   unsigned long long offset, unsigned size) override;
    void read_bar(unsigned bar, const char* name, unsigned long long* out, int core, int slot, int flag,
                  unsigned long long offset, unsigned size) override;
    int read_bar01(unsigned long long address, unsigned long long* out, int slot, int size, unsigned page_mode,
                   unsigned direct) override;
    int preset_bars(unsigned slot) override;
    int initialize(int slot) override;
    bool pio_atomic(int slot, unsigned long long offset, PioAtomicOp op, unsigned size, unsigned long long value,
                    unsigned long long compare, unsigned long long* old) override;

    // Lets the core's thread run when its EXS says it runs (state 2 or 0).
    void wakeup_core(Core* core);
    void wakeup_dma(Node* card);

    // Per slot, the simulated card; null while the slot is closed.
    Node* sim[DEVICE_SLOTS] = {};

    // The simulated card reaches host memory by its own address: a pin
    // makes the page reachable and gives its address back.
    unsigned long long pin_page(tqdl_handle_struct* handle, unsigned long long address, int* status) override;
    int release_page(tqdl_handle_struct* handle, unsigned long long address) override;

private:
    // False, with a message, for a slot that is not open.
    bool open_slot(int slot, const char* operation);
    void* buffer2[DEVICE_SLOTS] = {};
    void* buffer4[DEVICE_SLOTS] = {};
};
