// A card's state as a test description the monitor can run again: one YAML
// file for the card and one core, and the core's ATB, the card's DMAATB and
// PCIATB in their description-file formats beside it.
#include "kisim/ki_dump.h"

#include "kisim/ki_node.h"

void dump_svr_sub(FILE* f, const char* name, const data_t* value)
{
    std::fprintf(f, "          %s: %016llx \n", name, *value);
}

std::string GetFileName(const std::string& path)
{
    std::string::size_type p = path.rfind('\\');
    if (p == std::string::npos)
        p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

void Node::dump_yaml(const char* prefix, int core)
{
    const std::string base = prefix;
    const std::string name = GetFileName(base);
    std::printf("%s\n", name.c_str());

    Core* const c = core >= 0 ? core_at(unsigned(core)) : nullptr;
    if (!c) {
        std::fprintf(stderr, "dump_yaml: the card has no core %d; nothing written\n", core);
        return;
    }
    dump_file_t f = open_dump_file(base + ".yaml");
    if (!f)
        return;

    FILE* out = f.get();
    std::fprintf(out, "-\n");
    std::fprintf(out, "  FT_NAME: FT00000_U000\n");
    std::fprintf(out, "  FT_MODE: 0033_1003_0003_0003\n");
    std::fprintf(out, "  NODE_RUN_MODE: SINGLE_NODE_PARA\n");
    std::fprintf(out, "  CORE_RUN_MODE: SINGLE_CORE_SERI\n");
    std::fprintf(out, "  SCENARIO:\n");
    std::fprintf(out, "    L_NODE0:\n");
    // The companions are named without a directory: the monitor finds them
    // beside the description.
    std::fprintf(out, "      DMAATB_FILE:\n");
    std::fprintf(out, "        - %s_dmaatb.yaml\n", name.c_str());
    std::fprintf(out, "      NODE_SVR:\n");
    std::fprintf(out, "        INIT:\n");
    dump_node_svr(prefix, out);
    std::fprintf(out, "      L_CORE0:\n");
    std::fprintf(out, "        ATB_FILE:\n");
    std::fprintf(out, "          - %s_atb.yaml\n", name.c_str());
    std::fprintf(out, "        CORE_SVR:\n");
    std::fprintf(out, "          INIT:\n");
    c->dump_core_svr(prefix, out, 0);
    dump_memory(prefix, out);

    c->dump_atb((base + "_atb.yaml").c_str());
    dump_dmaatb((base + "_dmaatb.yaml").c_str());
    dump_pciatb((base + "_pciatb.yaml").c_str());
}
