/* The card's device library, as the device layer calls it.
 *
 * No card, kernel driver or device library exists on our machines; this
 * folder is our own stand-in for them, the one place that knows there is no
 * card. Opening a slot's device node attaches an emulated card to that slot
 * (platform/emu_card.h): a simulated card with the enabled cores and the
 * memory size that the card's attribute files give, whose core and DMA
 * threads run until the handle is closed.
 *
 * Usable from C and C++. */
#ifndef PLATFORM_TQDL_H
#define PLATFORM_TQDL_H

#ifdef __cplusplus
extern "C" {
#endif

/* The handle of an opened card. Its first member is the file descriptor of
 * the opened device node, on which the device layer maps the card's windows;
 * what follows it is the library's own. */
typedef struct tqdl_handle_struct {
    int fd;
} tqdl_handle_struct;

/* Opens the card of the device node at path; flags is the access mask
 * (callers pass 0xffffffff). A handle, or null when the node cannot be
 * opened or its card cannot be attached (errno tells why). */
tqdl_handle_struct* tqdl_open_tq(const char* path, unsigned int flags);

/* Detaches the card and closes the node; 0, or -1 for a null handle. */
int tqdl_close_tq(tqdl_handle_struct* handle);

/* Pins the host page holding vaddr for the card's DMA and gives its address
 * as the card sees it; *status is 0 on success. The stand-in's "physical"
 * address is the page's own virtual address: from the pin until its release
 * the emulated card reaches that page. 0 with *status nonzero when the page
 * cannot be pinned (a null handle or address). pid, a and b are passed as
 * the device layer passes them (getpid(), 1, 0) and not used. */
unsigned long long tqdl_get_dma_address2(tqdl_handle_struct* handle, unsigned long long vaddr, int pid, int a,
                                         int b, int* status);

/* Releases one pin of the page at paddr; 0, or -1 when no pin of that page
 * is held through this handle. A page pinned twice is released twice. */
int tqdl_release_pindown_page2(tqdl_handle_struct* handle, unsigned long long paddr);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_TQDL_H */
