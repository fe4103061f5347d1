// What the parallel, serial and reference runs share.
#include "monitor/ft_run_common.h"

#include <cctype>
#include <cstdio>

#include "kisim/ki_node.h"
#include "monitor/ft_core_sections.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_section.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"

std::string node_key(const FT_Monitor& monitor, int card)
{
    return node_section_key(monitor.logical_node[card]);
}

std::string core_key(const FT_Monitor& monitor, int card, int core)
{
    const Node* ref = monitor.ref_node[card];
    // Without a "Ref" model the slot number itself serves as the logical core.
    return core_section_key(monitor.mode, core, ref != nullptr ? ref->logical_core[core] : static_cast<unsigned>(core));
}

const YamlNode& empty_section()
{
    // Parsed once, on first use, and kept until the program ends, so references handed out stay
    // valid; initialisation of a local static is also safe when several core threads arrive
    // together.
    static const YamlFile empty = yaml_parse("{}\n", "(empty)");
    return empty[0];
}

const YamlNode& section_or_empty(const YamlNode& parent, const std::string& key)
{
    const YamlNode* found = parent.find(key);
    // The result refers into parent or to the shared empty map, so it must not outlive the parsed
    // document.
    return found != nullptr && found->is_map() ? *found : empty_section();
}

const YamlNode* host_pio_list(FT_Monitor& monitor, const YamlNode& scenario, const char* key)
{
    try {
        const YamlNode* host = find_map_section(scenario, "HOST");
        return host != nullptr ? find_list_section(*host, key, std::string("HOST ") + key) : nullptr;
    } catch (const YamlError& err) {
        // The caller gets the same null as for an absent list; only pio_ok tells the two apart.
        refuse_in_test(monitor, err);
        monitor.pio_ok = 0;
        return nullptr;
    }
}

uint64_t poll_count(uint64_t wait_seconds, uint32_t interval_us)
{
    constexpr uint64_t US_PER_SECOND = 1000000;
    const uint64_t interval = interval_us == 0 ? 1 : interval_us;
    // Checked before multiplying, since the product would wrap around. Normally 2 s at 500 us
    // gives 2000000 / 500 = 4000 polls; the division rounds down, so an interval longer than the
    // wait gives 0.
    if (wait_seconds > UINT64_MAX / US_PER_SECOND)
        return UINT64_MAX / interval;
    return wait_seconds * US_PER_SECOND / interval;
}

void write_card_log(Node* ref, const std::string& text)
{
    if (ref != nullptr && ref->log_file != nullptr && !text.empty()) {
        const std::string path = ft_card_log_path(static_cast<int>(ref->node_num));
        Util::write_checked(ref->log_file, path, text);
        Util::flush_checked(ref->log_file, path);
    }
}

void report_to_cards(FT_Monitor& monitor, const std::vector<int>& cards, const std::string& text)
{
    // The text goes through "%s" because it can quote the test document, where a percent sign
    // would otherwise be read as a format.
    monitor.util->output_err("%s", text.c_str());
    for (int card : cards)
        if (card >= 0 && card < MAX_CARDS)
            write_card_log(monitor.ref_node[card], text);
}

bool refuse_in_test(FT_Monitor& monitor, const std::string& file, int line, const std::string& what)
{
    const YamlError placed(file, line, what);
    const std::string text = format_text("PXR: [Error] %s: %s\n", monitor.FT_NAME.c_str(), placed.what());
    {
        // Core initialisation threads can refuse the same value at once; the insert decides which
        // of them reports it. The lock ends with this block, so it is not held during the slower
        // log writes.
        std::lock_guard<std::mutex> lock(monitor.refusals_mutex);
        if (!monitor.refusals.insert(text).second)
            return false;
    }
    // The keys of test_cores are the card numbers, so the line reaches every card of the test, not
    // just the one that met the error.
    std::vector<int> cards;
    for (const auto& entry : monitor.test_cores)
        cards.push_back(entry.first);
    report_to_cards(monitor, cards, text);
    return true;
}

bool refuse_in_test(FT_Monitor& monitor, const YamlNode& where, const std::string& what)
{
    return refuse_in_test(monitor, where.file(), where.line(), what);
}

bool refuse_in_test(FT_Monitor& monitor, const YamlError& error, const std::string& key)
{
    // The error's text after the place it names.
    const std::string place = YamlError(error.file, error.line, "").what();
    std::string message = error.what();
    // The place is cut off here because the overload called below puts it in front again;
    // otherwise the line would name file and line twice. A message that does not start with it is
    // kept whole.
    if (message.rfind(place, 0) == 0)
        message.erase(0, place.size());
    return refuse_in_test(monitor, error.file, error.line, key.empty() ? message : key + ": " + message);
}

std::string refused_value(const std::string& key, std::string_view text, const std::string& reason)
{
    return key + " \"" + message_text(text) + "\": " + reason;
}

void report_time_out(FT_Monitor& monitor, int card, const std::vector<int>& cores)
{
    std::string running;
    // Slots are tested by index but printed by logical number. If slots 0 and 1 hold logical cores
    // 4 and 5 and both still run, the text is "Core4, Core5 did not stop", followed by " and its
    // DMA did not finish" when the DMA is not idle either.
    for (int c : cores)
        if (c >= 0 && c < MAX_CARD_CORES && monitor.stopped[card][c] == 0)
            running += (running.empty() ? "" : ", ") + format_text("Core%u", monitor.logical_core[c]);
    std::string what = running.empty() ? "" : running + " did not stop";
    if (monitor.dma_idle[card] == 0)
        what += running.empty() ? "its DMA did not finish" : " and its DMA did not finish";
    // Reached when every listed core and the DMA are marked finished by now, although the wait ran
    // out.
    if (what.empty())
        what = "it was not seen stopped";
    report_to_cards(monitor, {card},
                    format_text("PXR: [Warning] %s: time-out on Node%d: %s within the wait of %llu s; the cores "
                                "were stopped, and the comparison alone judges the test\n",
                                monitor.FT_NAME.c_str(), card, what.c_str(),
                                static_cast<unsigned long long>(monitor.wait)));
}

bool valid_slot_text(const std::string& slot)
{
    if (slot.empty() || slot.size() > 32)
        return false;
    // The cast matters: std::isxdigit is undefined for a negative char, which a non-ASCII byte can
    // be.
    for (char c : slot)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
            return false;
    return true;
}

std::string trace_file_name(const std::string& test_name, int core, int card)
{
    // The name stays in the working directory whatever the test calls itself.
    std::string safe = test_name;
    // Test "a/b" on core 2 of card 1 gives "a_b_c2_n1.log".
    for (char& ch : safe)
        if (ch == '/')
            ch = '_';
    return safe + "_c" + std::to_string(core) + "_n" + std::to_string(card) + ".log";
}
