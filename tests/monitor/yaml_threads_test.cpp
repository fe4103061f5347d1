// Several threads read one tree at once, as the monitor's initialisation,
// comparison and parse threads do.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "monitor/ft_yaml.h"

namespace {

// Folds a whole tree into one number, so that two walks can be compared cheaply. Multiplying
// before adding makes the order of characters and of map entries count, and unsigned overflow
// simply wraps.
unsigned long long walk(const YamlNode& n)
{
    unsigned long long sum = n.size() * 31 + static_cast<unsigned>(n.kind());
    if (n.is_scalar())
        for (char c : n.text())
            sum = sum * 131 + static_cast<unsigned char>(c);
    if (n.is_sequence())
        for (size_t i = 0; i < n.size(); ++i)
            sum += walk(n[i]);
    if (n.is_map()) {
        for (const YamlEntry e : n.in_map_order())
            sum = sum * 7 + walk(e.value) + e.key.size();
        // Looks each key up again, so the readers exercise the search as well as both walks.
        for (const YamlEntry e : n.in_document_order())
            sum += n[e.key].line();
    }
    return sum;
}

TEST(YamlThreads, ConcurrentReadersSeeOneTree)
{
    std::string text = "- FT_NAME: FT00001_U001\n  SCENARIO:\n    L_NODE0:\n      L_CORE0:\n        L_TQMEM:\n";
    for (int i = 0; i < 2000; ++i)
        text += "          - {addr: '" + std::to_string(i * 8) + "', data: [0000_" + std::to_string(i) + "]}\n";
    const YamlFile f = yaml_parse(text, "ft.yaml");
    // Computed before any thread starts, as the sum each reader must reproduce.
    const unsigned long long expected = walk(f[0]);

    // Sized before the threads start, so no slot moves; each thread writes only its own, which
    // needs no lock.
    std::vector<unsigned long long> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            YamlFile copy = f;      // handles are shared between threads too
            for (int r = 0; r < 5; ++r)
                seen[t] = walk(copy[0]);
        });
    for (std::thread& t : threads)
        t.join();
    for (unsigned long long s : seen)
        EXPECT_EQ(s, expected);
}

}  // namespace
