// Parsing one FT file, plain or signed, into a parse slot; the parse
// threads that run a file ahead of the one being tested.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "platform/orvsig/orvsig.h"

namespace {

const char* const SIGNED_SECTION = "TQ_CONFIG";
constexpr unsigned SIGNED_KEY = 2847316059u;

// The YAML text of a signed file; false after an error line, so that a file
// that cannot be unpacked fails instead of passing as an empty document.
bool unpack_signed(Util& util, const std::string& path, std::string& text)
{
    const long long n = orvsig_off_memsize(SIGNED_SECTION, path.c_str());
    if (n <= 0) {
        util.output_err("PXR: [Error] off2mem: %s holds no unpackable section %s\n", path.c_str(), SIGNED_SECTION);
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(n));
    if (orvsig_off2mem(SIGNED_KEY, SIGNED_SECTION, path.c_str(), buffer.data()) == -1) {
        util.output_err("PXR: [Error] off2mem: cannot unpack %s\n", path.c_str());
        return false;
    }
    text.assign(buffer.data(), buffer.size());
    return true;
}

bool read_plain(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = std::move(s).str();
    return true;
}

}  // namespace

void* FT_Monitor::parse_yaml(void* args)
{
    thread_args* a = static_cast<thread_args*>(args);
    a->monitor->parse_ok[a->index] = a->monitor->parse_yaml_body(a);
    return nullptr;
}

bool FT_Monitor::parse_yaml_body(thread_args* args)
{
    const std::string path = args->text;
    std::string text;
    if (Util::strmatch("*.orv", path.c_str())) {
        if (!unpack_signed(*util, path, text))
            return false;
    } else if (!read_plain(path, text)) {
        util->output_err("PXR: [Error]  cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }

    std::istringstream in(text);
    std::ostringstream expanded;
    if (util->expand_rep(in, expanded) == 0) {
        util->output_err("PXR: [Error] %s: its ranges \"<a-b>\" expand to more than %llu bytes\n", path.c_str(),
                         Util::MAX_EXPANDED_TEXT);
        return false;
    }
    try {
        parse_doc[args->index] = yaml_parse(expanded.view(), path);
    } catch (const YamlError& e) {
        // The file's tests fail; the run goes on with the next file.
        util->output_err("PXR: [Error] %s is invalid: %s\n", path.c_str(), e.what());
        return false;
    }
    if (parse_doc[args->index].empty()) {
        util->output_err("PXR: [Error] %s holds no test document\n", path.c_str());
        return false;
    }
    return true;
}

bool FT_Monitor::start_parse(int slot, const std::string& path)
{
    join_parse(slot);
    thread_args& a = parse_args[slot];
    a.index = static_cast<uint32_t>(slot);
    a.monitor = this;
    a.text = path;
    parse_ok[slot] = false;
    parse_thread_started[slot] = pthread_create(&parse_thread[slot], nullptr, parse_yaml, &a) == 0;
    return parse_thread_started[slot];
}

bool FT_Monitor::join_parse(int slot)
{
    if (parse_thread_started[slot]) {
        pthread_join(parse_thread[slot], nullptr);
        parse_thread_started[slot] = false;
    }
    return parse_ok[slot];
}
