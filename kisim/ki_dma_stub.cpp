// The DMA thread's work until the DMA engines are built: no engine ever has
// work, so the thread only waits for its stop flag.
#include "kisim/ki_node.h"

bool Node::dma_ready()
{
    return false;
}

exe_except_t Node::dma_execute()
{
    return EXC_NOML;
}
