// The device library stand-in: opening a device node attaches the slot's
// emulated card, pins make host pages reachable for it.
#include "platform/tqdl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/emu_card.h"
#include "platform/tqdl_pins.h"

namespace {

struct Handle {
    tqdl_handle_struct pub;                 // first: the device layer reads the descriptor
    EmuCard* card = nullptr;
    std::mutex mutex;
    std::vector<unsigned long long> pins;   // one entry per pin, in pin order
};

Handle* own(tqdl_handle_struct* h)
{
    return reinterpret_cast<Handle*>(h);
}

}  // namespace

extern "C" tqdl_handle_struct* tqdl_open_tq(const char* path, unsigned int)
{
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // A character device is a real card, which this stand-in cannot drive.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENODEV;
        return nullptr;
    }
    EmuCard* card = emu_card_open(path, fd);
    if (card == nullptr) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    Handle* h = new Handle;
    h->pub.fd = fd;
    h->card = card;
    return &h->pub;
}

extern "C" int tqdl_close_tq(tqdl_handle_struct* handle)
{
    if (handle == nullptr)
        return -1;
    Handle* h = own(handle);
    // Closing the device releases what it still has pinned.
    for (unsigned long long page : h->pins)
        tqdl_unpin_page(page);
    emu_card_close(h->card);
    ::close(h->pub.fd);
    delete h;
    return 0;
}

extern "C" unsigned long long tqdl_get_dma_address2(tqdl_handle_struct* handle, unsigned long long vaddr, int,
                                                    int, int, int* status)
{
    const bool ok = handle != nullptr && tqdl_pin_page(vaddr);
    if (status != nullptr)
        *status = ok ? 0 : -1;
    if (!ok)
        return 0;
    Handle* h = own(handle);
    std::lock_guard<std::mutex> lock(h->mutex);
    h->pins.push_back(vaddr);
    return vaddr;
}

extern "C" int tqdl_release_pindown_page2(tqdl_handle_struct* handle, unsigned long long paddr)
{
    if (handle == nullptr)
        return -1;
    Handle* h = own(handle);
    std::lock_guard<std::mutex> lock(h->mutex);
    for (auto it = h->pins.begin(); it != h->pins.end(); ++it) {
        if (*it == paddr) {
            h->pins.erase(it);
            tqdl_unpin_page(paddr);
            return 0;
        }
    }
    errno = EINVAL;
    return -1;
}
