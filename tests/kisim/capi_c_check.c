/* Built as C: the interface header declares nothing a C compiler refuses,
 * and a C program can drive a card through it. Returns 0 when every step
 * gave what it should, else the number of the first step that did not. */
#include <string.h>

#include "kisim/kisim.h"

int capi_c_round_trip(void)
{
    int failed = 0;
    Node* node = sw_tq_init(2, 0, 0);
    if (!node)
        return 1;
    Memory* mem = kisim_get_memory(node);
    Core* core = kisim_get_core(node, 1);
    unsigned long long v = 0;

    if (kisim_get_core_num(node) != 2 || !core || kisim_core_id(core) != 1)
        failed = 2;
    else if (kisim_memory_store4b(mem, 0x200, 0xA1B2C3D4u) != 0 ||
             kisim_memory_load2b(mem, 0x202, &v) != 0 || v != 0xA1B2)
        failed = 3;
    else if (kisim_memory_load8b(mem, 0x8000, &v) != 0 || v != 0x0101010101010101ull)
        failed = 4;
    else if (strcmp(kisim_show_version(NULL), "0.80") != 0)
        failed = 5;
    else if (kisim_close_core_log(core) != false)
        failed = 6;
    sw_tq_fini(node);
    return failed;
}
