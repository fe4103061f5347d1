// The device access layer: the one interface through which the monitor
// drives the cards of its process. One Device object serves up to eight card
// slots; every operation takes the slot, or the Node model of the card (whose
// node number is the slot), as an argument.
//
// Asic is the real-card target and the only one the monitor creates. The
// operations are virtual so that the simulator backends can replace the
// card accesses; the virtual slots keep the card's operation order.
//
// Where each operation lives: card lifecycle and host-page pins in
// device_lifecycle.cpp, the register name map in device_svr_map.cpp, the
// window accesses in device_bar.cpp and device_bar01.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_access_hook.h"
#include "kisim/ki_regs.h"
#include "kisim/ki_types.h"
#include "platform/tqdl.h"

class FT_Monitor;
class Node;
struct system_common_reg_pre_t;
class Util;
class YamlNode;

constexpr int DEVICE_SLOTS = 8;
constexpr int UDMA_ENGINES_PER_CORE = 2;

// The three windows of a card, mapped from its device node: bar[index][slot].
constexpr int BAR_SLOTS = 5;
constexpr unsigned BAR01 = 0;           // card memory, positioned by PCIATB entries
constexpr unsigned BAR2 = 2;            // core and card register images
constexpr unsigned BAR4 = 4;            // core and card control registers
constexpr unsigned long long BAR01_FILE_OFFSET = 0x88000000;
constexpr unsigned long long BAR2_FILE_OFFSET = 0x8000000;
constexpr unsigned long long BAR4_FILE_OFFSET = 0;

// The last-access record of a slot before its first access.
constexpr uint32_t LAST_BAR_NONE = 1;

// BAR01 offset of the flushing read that orders a register write after a
// card-memory access.
constexpr unsigned long long BAR01_FLUSH_OFFSET = 0xffff8;

// The most bytes of card memory that one read-back transfer by privileged
// DMA moves: a piece of an area and its 8 bytes of slack fill a 2 MiB host
// page.
constexpr unsigned long long PDMA_READ_BACK_MAX = 0x1ffff8;

// Flags of write_bar and read_bar.
constexpr int BAR_FLAG_OFFSET = 1;      // read_bar: the register is at the offset argument;
                                        // write_bar (exactly 1): no attribute check
constexpr int BAR_FLAG_ANY = 4;         // read_bar bit, write_bar exact value: no attribute check

// Marks of the control model "Cnt": the register is read back, written.
constexpr unsigned long long CNT_MARK_READ = 1;
constexpr unsigned long long CNT_MARK_WRITE = 2;

// ---- process-wide state of the layer ----

// Per slot, the device-library handle of the open card, null when closed.
// Set by preset_bars, cleared by a successful close; the shutdown sweeper
// releases the pins and closes what it finds here.
extern tqdl_handle_struct* gFD[DEVICE_SLOTS];
// Per slot, the addresses of host pages pinned for DMA: by virt2phys (the
// pages of host-memory DMAATB entries) and by virt2phys4trans (the pages of
// register and memory transfers).
extern std::vector<unsigned long long> paddr_list[DEVICE_SLOTS];
extern std::vector<unsigned long long> paddr_list4trans[DEVICE_SLOTS];
// Guards gFD and both pin lists: the driving thread holds it while it pins,
// releases, opens or closes; the shutdown sweeper holds it for its sweep.
extern std::recursive_mutex gFD_mutex;

class Device {
public:
    Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // ---- the card operations, in slot order ----

    // 0 when the card has no "P_TQMEM" "INIT" image, 1 when it was written,
    // -1 when one of its entries could not be (reported; the test fails).
    virtual int write_pmem(Node* model, const YamlNode& scenario);                                       // 0
    virtual int final_check(char* list_file, int slot);                                                  // 1
    virtual int start(Node* model, const YamlNode& scenario);                                            // 2
    virtual unsigned is_stopped(unsigned slot, int core);                                                // 3
    virtual int write_system_common_svr(Node* model);                                                    // 4
    virtual int read_core_svr(Node* model, unsigned core);                                               // 5
    virtual int read_core_svr_sr(Node* model, unsigned core);                                            // 6
    virtual int read_mem(Node* model, const YamlNode& node_section, std::string section);                // 7
    virtual void read_mem_core(Node* model, std::string section, const YamlNode& expd, int core, int first,
                               int end);                                                                 // 8
    virtual int write_lmem(Node* model, unsigned core, const YamlNode& core_section);                    // 9
    virtual int close(int slot);                                                                         // 10
    virtual int clear(int slot, int core);                                                               // 11
    virtual int write_gx_mem(Node* model, const YamlNode& node_section);                                 // 12
    virtual int read_gx_mem(Node* model, const YamlNode& node_section);                                  // 13
    // Card memory through the BAR01 window: 1, or 0, touching nothing, for
    // an access that does not lie wholly inside the window (the caller
    // reports it; outside_window_text says why).
    virtual int write_bar01(unsigned long long address, unsigned long long data, int slot, int size,
                            unsigned page_mode);                                                         // 14
    virtual void write_bar(unsigned bar, const char* name, unsigned long long data, int core, int slot, int flag,
                           unsigned long long offset, unsigned size);                                    // 15
    virtual void read_bar(unsigned bar, const char* name, unsigned long long* out, int core, int slot, int flag,
                          unsigned long long offset, unsigned size);                                     // 16
    virtual int set_dma_ctl(Node* model);                                                                // 17
    // As write_bar01; *out is left as it was when 0 is returned.
    virtual int read_bar01(unsigned long long address, unsigned long long* out, int slot, int size,
                           unsigned page_mode, unsigned direct);                                         // 18
    virtual int preset_bars(unsigned slot);                                                              // 19
    virtual int unmap_bars(unsigned slot);                                                               // 20
    virtual int initialize(int slot);                                                                    // 21
    virtual ~Device();

    // ---- card lifecycle and host-page pins ----

    void clear_dma_done_flag();
    // What the test gave cannot be done on the card: the message (printed
    // and logged, after the test's name) says why, the test fails through
    // the verdict flag that every core's verdict takes in, and the run goes
    // on.
    void fail_test(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Stops the card's DMA engines after a run.
    int dma_close(int slot);
    // mode 1: forget the slot's pins; mode 2: release them all and forget
    // them; any other mode: pin the page at address and record it. A pin
    // that fails is fatal (exit_pxrun(1)), so a returned address is usable.
    unsigned long long virt2phys(unsigned long long address, tqdl_handle_struct* handle, int mode, int slot);
    unsigned long long virt2phys4trans(unsigned long long address, tqdl_handle_struct* handle, int mode,
                                       int slot);

    // ---- register name map ----

    // The byte offset of a register in its window (BAR2 or BAR4); 0 after a
    // message for an unknown name (svr_lookup tells the two apart).
    unsigned get_svr_base_addr(const char* name, int core);
    // The ordered register names of a core (kind 2: BAR2, 4: BAR4), appended.
    static int make_svr_list(std::vector<std::string>& list, int core, unsigned kind);
    // The ordered register names of the card (kind 2: BAR2, 4: BAR4), appended.
    static int make_nodesvr_list(std::vector<std::string>& list, int unused, unsigned kind);

    // ---- window access ----

    // Moves the BAR01 window so that address lies in it.
    void set_pciatb(unsigned long long address, int slot, unsigned page_mode);
    // Whether size bytes at offset lie wholly inside the window.
    static bool window_holds(unsigned bar_index, unsigned long long offset, unsigned long long size);
    // Why size bytes at a window address (a card address for BAR01) cannot
    // be reached, for the message of the caller that gave the address.
    std::string outside_window_text(unsigned bar_index, unsigned long long address, unsigned long long size) const;
    // Puts the test's PCIATB entries (its file's, or the default window
    // over card memory from 0) back over the entries that placing the BAR01
    // window may have changed.
    void restore_test_window(int slot);
    // Runs access, whose card-memory accesses take card addresses: the
    // window is placed over each of them in pages of page_mode (the model's
    // PCIATBA, which the card is given first if it holds another), also
    // while the test's own PCIATB holds it, and when access says it moved
    // the window the test's entries are put back after.
    void by_card_address(int slot, unsigned page_mode, const std::function<bool()>& access);
    // Flushing reads between a register write and a card-memory access.
    int sync_bar01_bar2(int slot);
    int sync_bar2_bar01(int slot);
    // The single-width access of every window access: size 1, 2, 4 or 8
    // bytes as one load or store; other sizes move nothing.
    static void pointer_cpy(void* destination, const void* source, unsigned size);

    // ---- register transfer (device_svr_store.cpp, device_svr_load.cpp) ----

    // The model's registers to the card and back, by PIO (pio_trans) or by
    // the privileged DMA engine; the document is not used. Result 1.
    int store_svr_to_device(Node* model, const YamlNode& document);
    int load_svr_from_device(Node* model, const YamlNode& document);
    int write_core_svr(Node* model, unsigned core);
    int read_system_common_svr(Node* model);
    // Rewrites the host-memory DMAATB entries of a copy of the card record
    // with the pinned pages' card-side addresses.
    void translate_dmaatb_virt2phys(system_common_reg_pre_t* copy, Node* model);
    unsigned long long virt2phys_dmaatb(Node* model, std::string name, unsigned long long value);

    // ---- privileged DMA (device_pdma.cpp) ----

    // Descriptor n := armed, word1, source, destination. what says what it
    // moves, for the message of a descriptor that fails: "reading back
    // P_TQMEM EXPD entry 1 at 3ffffff8 (FT file ..., line 7)".
    void program_pdma(int slot, int n, unsigned long long word1, unsigned long long source,
                      unsigned long long destination, const std::string& what);
    // " (FT file <file>)" of the test document that runs, or with the line of
    // a node of it " (FT file <file>, line <n>)"; empty without one.
    std::string ft_file_place(const YamlNode* at = nullptr) const;
    // Starts the engine on descriptors 0..count-1, waits for them and stops
    // it; false when a descriptor ended with an exception (already reported
    // and failing the test).
    bool run_pdma(Node* model, int count, int slot);
    // Returns when descriptors 0..count-1 have finished; a card that does not
    // finish them ends the process with status 1. False when one of them
    // ended with an exception or the engine flagged an error.
    bool wait_pdma(Node* model, int count, unsigned card);

    // ---- memory transfer helpers (device_mem_write.cpp, device_mem_read.cpp) ----

    // Writes bytes 01, as card memory never written holds them, over every
    // area of card memory that the read-back after the run reads for the
    // model's card (monitor/ft_expected_areas.h), through the card-memory
    // window; called before the test's images are loaded. 0 when a store
    // could not be made.
    int clear_expected_mem(Node* model, const YamlNode& node_section);

    // ---- start, polling, clearing (device_run.cpp) ----

    int clear_NODE(int slot);
    int clear_CORE(int slot, int core);

    // ---- PIO lists (device_pio*.cpp) ----

    // Runs a host PIO list on the model's card: form 0 text lines, form 1
    // maps. 1 when every check passed.
    uint8_t exec_pio(Node* model, const YamlNode& list, FILE* trace, unsigned form);
    // One locked read-modify-write of size (4 or 8) bytes at a BAR01 offset
    // of the slot's card; the old content goes to *old. False, touching
    // nothing, for an offset outside the window or not aligned to size.
    virtual bool pio_atomic(int slot, unsigned long long offset, PioAtomicOp op, unsigned size,
                            unsigned long long value, unsigned long long compare, unsigned long long* old);

    // ---- host-page pins (device_pin_page.cpp) ----

    // How virt2phys and virt2phys4trans pin and release one host page: by
    // the device library, or by a simulator backend's own means.
    virtual unsigned long long pin_page(tqdl_handle_struct* handle, unsigned long long address, int* status);
    virtual int release_page(tqdl_handle_struct* handle, unsigned long long address);

    // ---- diagnostics (device_final_check.cpp, device_dump.cpp) ----

    void device_dump(const char* path, int core, int card, const YamlNode& node_section);
    void device_dump_sub(FILE* f, const char* name, int core, int card);

    // ---- members ----

    std::string text;
    FT_Monitor* monitor = nullptr;
    unsigned long long flush_offset = BAR01_FLUSH_OFFSET;
    std::string type_name;
    uint8_t pdma_done[PDMA_DESCRIPTORS] = {};
    // What each privileged descriptor of a slot moves (program_pdma).
    std::string pdma_what[DEVICE_SLOTS][PDMA_DESCRIPTORS];
    uint8_t dma_done[MAX_CORES][UDMA_ENGINES_PER_CORE][UDMA_DESCRIPTORS] = {};
    void* bar[BAR_SLOTS][DEVICE_SLOTS] = {};
    tqdl_handle_struct* handle[DEVICE_SLOTS] = {};
    // Per slot, the window of the last access that matters for ordering: 0
    // after a card-memory access, 2 or 4 after a register write, and
    // LAST_BAR_NONE before the first, which needs no flushing read.
    uint32_t last_bar[DEVICE_SLOTS] = {LAST_BAR_NONE, LAST_BAR_NONE, LAST_BAR_NONE, LAST_BAR_NONE,
                                       LAST_BAR_NONE, LAST_BAR_NONE, LAST_BAR_NONE, LAST_BAR_NONE};

protected:
    // The monitor's Util (messages).
    Util* util() const;
    // Starts the slot's test cores by storing each model core's EXS; a core
    // with the still flag is marked stopped instead.
    void start_cores(Node* model, int slot);
    // The mapped window of a slot; an unmapped one is fatal.
    unsigned char* window(unsigned bar_index, int slot, const char* name);
    // The offset of a named register; false after the map's message.
    bool register_offset(const char* name, int core, unsigned long long* offset);
    // The control model's marks for the register at offset of a window.
    unsigned long long control_mark(unsigned bar_index, int slot, unsigned long long offset);
    // A register access not wholly inside its window is fatal: register
    // names always lie inside, and callers with offsets of a test check
    // window_holds first.
    void check_register_bound(unsigned bar_index, unsigned long long offset, unsigned size, const char* name,
                              bool read);
    // Places the BAR01 window over the card memory of an access.
    void place_bar01_window(unsigned long long address, int slot, int size, unsigned page_mode);
};

// The real card.
class Asic : public Device {
public:
    // Clears the stopped flags of every card and core of the run, then opens
    // the card; -1 when it cannot be opened.
    int initialize(int slot) override;
};
