/*
 * Carries out loads and stores on a sparse card memory whose pages appear at their first store. An
 * access is split into one aligned unit or single bytes, and each part is translated if its flags
 * ask for it, checked against limit and region, and then moved as one atomic. Stores hold the
 * mutex while they find or make the page; loads rely only on the atomic page pointer. write_bytes
 * takes the mutex once and checks whole stretches of a page instead of each piece, falling back to
 * write where a stretch is too short.
 */
#include "kisim/ki_mem.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "kisim/ki_core.h"
#include "kisim/ki_node.h"
#include "kisim/ki_record_alloc.h"
#include "kisim/ki_util.h"

namespace {

// A value of size bytes that were never written.
unsigned long long fill_value(unsigned size)
{
    // Keeps the low size bytes of the pattern: size 2 shifts by 48 and gives 0x0101. Size must be
    // 1..8, since 0 would shift by the full 64 bits.
    return 0x0101010101010101ull >> (64 - 8 * size);
}

// Size 1 yields false as well, which is harmless: the byte loops of read and write then make a
// single pass. An 8-byte access at 0x1004 is split, because 0x1004 & 7 is 4.
bool single_access(unsigned long long addr, unsigned size)
{
    return (size == 8 || size == 4 || size == 2) && (addr & (size - 1)) == 0;
}

// Page bytes are only ever touched as atomics of their access width, so that
// loads, which take no lock, never see a torn store.
unsigned long long load_bytes(const unsigned char* p, unsigned size)
{
    switch (size) {
    case 8: return __atomic_load_n(reinterpret_cast<const unsigned long long*>(p), __ATOMIC_RELAXED);
    case 4: return __atomic_load_n(reinterpret_cast<const unsigned*>(p), __ATOMIC_RELAXED);
    case 2: return __atomic_load_n(reinterpret_cast<const unsigned short*>(p), __ATOMIC_RELAXED);
    default: return __atomic_load_n(p, __ATOMIC_RELAXED);
    }
}

void store_bytes(unsigned char* p, unsigned long long v, unsigned size)
{
    switch (size) {
    case 8: __atomic_store_n(reinterpret_cast<unsigned long long*>(p), v, __ATOMIC_RELAXED); break;
    case 4: __atomic_store_n(reinterpret_cast<unsigned*>(p), unsigned(v), __ATOMIC_RELAXED); break;
    case 2: __atomic_store_n(reinterpret_cast<unsigned short*>(p), (unsigned short)v, __ATOMIC_RELAXED); break;
    // The cast drops the higher bytes; write_bytes relies on this when it passes a shifted value
    // unmasked.
    default: __atomic_store_n(p, (unsigned char)v, __ATOMIC_RELAXED); break;
    }
}

}  // namespace

// Bytes around the first store must keep reading as they did before the page existed, so the fill
// has to match fill_value.
Page::Page()
{
    std::memset(data, MEM_FILL_BYTE, sizeof data);
}

Memory::Memory(Node* owner) : node(owner)
{
    // The table is 16 MiB of null pointers; its pages are only made resident
    // where card memory is actually used.
    pages = static_cast<Page**>(alloc_zeroed_records(MEM_PAGE_COUNT * sizeof(Page*)));
}

Memory::~Memory()
{
    clear_pages();
    free_zeroed_records(pages, MEM_PAGE_COUNT * sizeof(Page*));
}

// Walks the list of created pages rather than the 0x200000 table entries. Entries and list are
// both reset, so a later store makes a new page and the destructor deletes nothing twice.
void Memory::clear_pages()
{
    for (unsigned n : page_list) {
        delete pages[n];
        pages[n] = nullptr;
    }
    page_list.clear();
}

int Memory::allocate_fixed_mem(unsigned long long start, unsigned long long size)
{
    const unsigned long long end = start + size;
    region_start = start;
    region_end = start + size - 1;
    // A sum that wraps past 2^64 is smaller than start and becomes the highest limit instead of a
    // tiny one.
    if (node)
        node->mem_limit = end < start ? ~0ull : end;
    return 0;
}

int Memory::check_permission(unsigned long long addr)
{
    if (region_start == MEM_NO_REGION || (region_start <= addr && addr <= region_end))
        return 1;
    output_log("address:%012llx is inhibit\n", addr);
    return 0;
}

Page* Memory::page(std::size_t n) const
{
    // The acquire load pairs with the release store in page_for_write, so a reader that sees the
    // pointer also sees the filled page.
    return n < MEM_PAGE_COUNT ? __atomic_load_n(&pages[n], __ATOMIC_ACQUIRE) : nullptr;
}

exe_except_t Memory::translate(unsigned long long* addr, bool is_write, int flags,
                               enum_page_size_t* ps, Core* core, Node* via)
{
    exe_except_t exc = EXC_NOML;
    // MEM_ATB wins when both translation flags are set; with neither, the address stays as it is
    // and no exception is raised.
    if (flags & MEM_ATB) {
        assert(core && "a logical address needs its core");
        enum_page_size_t unused;
        *addr = core->addressTranslation(*addr, is_write, &exc, ps ? ps : &unused);
    } else if (flags & MEM_PCIATB) {
        Node* n = via ? via : node;
        assert(n && "a BAR01 offset needs its card");
        *addr = n->addressTranslationPCIATB(*addr, is_write, &exc);
    }
    return exc;
}

unsigned long long Memory::card_limit() const
{
    return node ? node->mem_limit : ~0ull;
}

unsigned long long Memory::access_limit() const
{
    return std::min(card_limit(), MEM_TABLE_SPAN);
}

// Both end bytes inside the region, the whole access below the memory limit
// and below the end of the page table.
bool Memory::accessible(unsigned long long addr, unsigned size)
{
    // The end is taken as the last byte, so that a sum that wraps shows up as last < addr. With a
    // limit of 0x1000, 8 bytes at 0xFF8 end at 0xFFF and pass.
    const unsigned long long last = addr + size - 1;
    if (last < addr)
        return false;
    if (last >= access_limit())
        return false;
    // The region is one interval, so testing both end bytes covers those between them. The limit
    // is tested first, so an address beyond it gives no log line.
    return check_permission(addr) && check_permission(last);
}

std::size_t Memory::plain_stretch(unsigned long long addr, std::size_t max_len) const
{
    const unsigned long long limit = access_limit();
    if (addr >= limit)
        return 0;
    // Setting all offset bits and adding 1 gives the start of the next page: 0x1FFF8 becomes
    // 0x20000, leaving 8 bytes.
    unsigned long long end = std::min(limit, (addr | (PAGE_SIZE - 1)) + 1);
    if (region_start != MEM_NO_REGION) {
        if (addr < region_start || addr > region_end)
            return 0;
        // Compared as last bytes, because region_end + 1 could wrap to 0.
        if (region_end < end - 1)
            end = region_end + 1;
    }
    return std::size_t(std::min<unsigned long long>(max_len, end - addr));
}

Page* Memory::page_for_write(std::size_t n)
{
    Page* p = __atomic_load_n(&pages[n], __ATOMIC_ACQUIRE);
    if (!p) {
        p = new Page;
        page_list.push_back(unsigned(n));
        // Published only after the constructor has filled the page, since loads may follow the
        // pointer without the mutex. The caller's mutex keeps two stores from each making the
        // page.
        __atomic_store_n(&pages[n], p, __ATOMIC_RELEASE);
    }
    return p;
}

exe_except_t Memory::do_write(unsigned long long addr, unsigned long long value, unsigned size,
                              int flags, enum_page_size_t* ps, Core* core, Node* via)
{
    exe_except_t exc = translate(&addr, true, flags, ps, core, via);
    if (exc)
        return exc;
    if (!accessible(addr, size))
        return exc | add_excep(exc, EXC_ILSA_OVERCAP);
    const unsigned offset = addr & (PAGE_SIZE - 1);
    assert(offset + size <= PAGE_SIZE && (size == 1 || offset % size == 0));

    std::unique_lock<std::mutex> guard(mutex, std::defer_lock);
    // std::mutex is not recursive, so a caller that already holds it must pass MEM_LOCKED or it
    // would block on itself.
    if (!(flags & MEM_LOCKED))
        guard.lock();
    Page* p = page_for_write(addr >> PAGE_BITS);
    store_bytes(p->data + offset, value, size);
    return exc;
}

exe_except_t Memory::do_read(unsigned long long addr, unsigned long long* out, unsigned size,
                             int flags, enum_page_size_t* ps, Core* core, Node* via)
{
    exe_except_t exc = translate(&addr, false, flags, ps, core, via);
    if (exc) {
        *out = 0;
        return exc;
    }
    if (!accessible(addr, size)) {
        *out = 0;
        return exc | add_excep(exc, EXC_ILSA_OVERCAP);
    }
    const unsigned offset = addr & (PAGE_SIZE - 1);
    assert(offset + size <= PAGE_SIZE && (size == 1 || offset % size == 0));

    // A load from a missing page returns the fill pattern and creates nothing, so reading never
    // grows the memory.
    const Page* p = page(addr >> PAGE_BITS);
    *out = p ? load_bytes(p->data + offset, size) : fill_value(size);
    return exc;
}

exe_except_t Memory::write(unsigned long long addr, unsigned long long value, unsigned size,
                           int flags, enum_page_size_t* ps, Core* core, Node* via)
{
    if (single_access(addr, size))
        return do_write(addr, value, size, flags, ps, core, via);
    if (size < 1 || size > 8)
        return EXC_ILSA;
    exe_except_t exc = EXC_NOML;
    // Each byte stands alone, so bytes beside a refused one are still stored. Value 0x0A0B of size
    // 2 at 0x1001 puts 0x0B there and 0x0A at 0x1002.
    for (unsigned i = 0; i < size; ++i)
        exc |= do_write(addr + i, (value >> (8 * i)) & 0xFF, 1, flags, ps, core, via);
    return exc;
}

exe_except_t Memory::write_bytes(unsigned long long addr, const unsigned char* bytes, std::size_t n)
{
    std::lock_guard<std::mutex> guard(mutex);
    exe_except_t exc = EXC_NOML;
    for (std::size_t k = 0; k < n;) {
        const unsigned long long a = addr + k;
        // The pieces from k on that lie wholly in one page and are refused
        // nowhere; a piece refused in part, or running into the next page,
        // takes the checked path, which decides byte by byte where write does.
        const std::size_t run = plain_stretch(a, n - k);
        // A stretch that stops short of the end is cut to whole pieces of 8, to keep the piece
        // boundaries counted from addr. A run of 13 with 40 bytes left moves 8 here; the next
        // round finds a run of 5, gets 0 and takes the checked path.
        const std::size_t inside = run == n - k ? run : run / 8 * 8;
        if (inside == 0) {
            const unsigned size = unsigned(std::min<std::size_t>(8, n - k));
            unsigned long long value = 0;
            std::memcpy(&value, bytes + k, size);
            exc |= write(a, value, size, MEM_DIRECT | MEM_LOCKED, nullptr, nullptr, nullptr);
            // May step past n after a short last piece, which simply ends the loop.
            k += 8;
            continue;
        }
        unsigned char* p = page_for_write(a >> PAGE_BITS)->data + (a & (PAGE_SIZE - 1));
        for (std::size_t j = 0; j < inside; j += 8) {
            const unsigned size = unsigned(std::min<std::size_t>(8, inside - j));
            // Zeroed first, because a short last piece fills only the low bytes.
            unsigned long long value = 0;
            std::memcpy(&value, bytes + k + j, size);
            // An aligned piece goes out as one atomic, so that a concurrent load sees it whole,
            // just as after write.
            if (single_access(a + j, size))
                store_bytes(p + j, value, size);
            else
                for (unsigned i = 0; i < size; ++i)
                    store_bytes(p + j + i, value >> (8 * i), 1);
        }
        k += inside;
    }
    return exc;
}

exe_except_t Memory::read(unsigned long long addr, unsigned long long* out, unsigned size,
                          int flags, enum_page_size_t* ps, Core* core, Node* via)
{
    if (single_access(addr, size))
        return do_read(addr, out, size, flags, ps, core, via);
    *out = 0;
    if (size < 1 || size > 8)
        return EXC_ILSA;
    exe_except_t exc = EXC_NOML;
    unsigned long long value = 0;
    // Runs from the highest byte down, so each shift makes room for the next lower one: 0x12 at
    // addr + 1, then 0x34 at addr, gives 0x1234. A refused byte contributes 0 in its place.
    for (unsigned i = size; i-- > 0;) {
        unsigned long long byte;
        exc |= do_read(addr + i, &byte, 1, flags, ps, core, via);
        value = (value << 8) | byte;
    }
    *out = value;
    return exc;
}
