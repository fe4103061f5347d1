// An external hardware simulation of the card as a Device: registers by
// name through the simulation's C interface (device/ies_dummy.h), card and
// host memory byte by byte, cores started by the simulation. Nothing in the
// monitor creates a Simulator.
#pragma once

#include "device/device.h"

class Simulator : public Device {
public:
    int final_check(char* list_file, int slot) override;
    int start(Node* model, const YamlNode& scenario) override;
    unsigned is_stopped(unsigned slot, int core) override;
    int close(int slot) override;
    int clear(int slot, int core) override;
    int write_gx_mem(Node* model, const YamlNode& node_section) override;
    int read_gx_mem(Node* model, const YamlNode& node_section) override;
    int write_bar01(unsigned long long address, unsigned long long data, int slot, int size,
                    unsigned page_mode) override;
    void write_bar(unsigned bar, const char* name, unsigned long long data, int core, int slot, int flag,
                   unsigned long long offset, unsigned size) override;
    void read_bar(unsigned bar, const char* name, unsigned long long* out, int core, int slot, int flag,
                  unsigned long long offset, unsigned size) override;
    int read_bar01(unsigned long long address, unsigned long long* out, int slot, int size, unsigned page_mode,
                   unsigned direct) override;
    int initialize(int slot) override;

    // Register class of a name: 1 core, 2 DMU, 3 node, 4 DGU, -1 none.
    static int get_svr_type(const char* name);
};

// Set once a waveform dump has been switched on.
extern unsigned char already_wave;
