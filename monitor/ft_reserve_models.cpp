#include "monitor/ft_reserve_models.h"

#include "kisim/ki_node.h"

ReserveModels::~ReserveModels()
{
    for (Node*& model : kept) {
        delete model;
        model = nullptr;
    }
}

Node* ReserveModels::take(int core)
{
    if (core < 0 || core >= MAX_CORES || kept[core] == nullptr)
        return new Node(MAX_CORES, "Reserve", 0, 0);
    Node* model = kept[core];
    kept[core] = nullptr;
    return model;
}

void ReserveModels::keep(int core, Node* model)
{
    if (model == nullptr)
        return;
    if (core < 0 || core >= MAX_CORES || kept[core] != nullptr || model->core_at(unsigned(core)) == nullptr) {
        delete model;
        return;
    }
    // What the turn wrote: the card records (registers read back and the
    // DMAATB copy), the core's records and the card memory read back. The
    // records are cleared where they are in memory and stay mapped.
    model->clear_svr();
    model->halt_dma_engines();
    model->cores[core]->clear_svr(0);
    model->mem->clear_pages();
    model->mem->region_start = model->mem->region_end = MEM_NO_REGION;
    model->mem_limit = DEFAULT_MEM_LIMIT;
    model->control = nullptr;
    model->node_num = 0;
    kept[core] = model;
}
