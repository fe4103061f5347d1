// The card selection text of -n and -N.
#include <algorithm>
#include <string>
#include <vector>

#include "kisim/ki_util.h"
#include "monitor/ft_util.h"

namespace {
// Card numbers are one digit; 0..8 is the accepted span, membership in the
// list of present cards decides the rest.
bool selectable(int card, const std::vector<int>& available)
{
    return card >= 0 && card <= 8 && std::find(available.begin(), available.end(), card) != available.end();
}
}  // namespace

// Forms, tried in order: one character ("2"), "all", a range ("0-2", read
// from its first and third characters) and a list ("5,1").
int Util::analyze_nc_option(const char* text, std::vector<int>& available)
{
    const std::string t = text;
    if (t.size() == 1) {
        const int card = t[0] - '0';
        if (std::find(available.begin(), available.end(), card) == available.end())
            return 0;
        available = {card};
        return 1;
    }
    if (t == "all")
        return 1;
    if (t.find('-') != std::string::npos) {
        const int low = t[0] - '0';
        const int high = t[2] - '0';     // the terminating NUL for a two-character text
        std::vector<int> chosen;
        for (int v = low; v <= high; ++v) {
            if (!selectable(v, available))
                return 0;
            chosen.push_back(v);
        }
        available = chosen;
        return 1;
    }
    if (t.find(',') != std::string::npos) {
        std::vector<int> chosen;
        for (const std::string& piece : split(t, ",")) {
            if (piece.size() != 1 || !selectable(piece[0] - '0', available))
                return 0;
            chosen.push_back(piece[0] - '0');
        }
        available = chosen;
        return 1;
    }
    return 0;
}

std::string Util::node_selection_error(const std::string& text, const std::vector<int>& present)
{
    std::vector<int> chosen = present;
    if (analyze_nc_option(text.c_str(), chosen) == 0) {
        std::string cards;
        for (int card : present)
            cards += (cards.empty() ? "" : ", ") + std::to_string(card);
        return "illegal node specified \"" + text + "\" (cards here: " + (cards.empty() ? "none" : cards) + ")";
    }
    // "all" of no card is no fault of the text: that no card is there is
    // said when discovery has found none.
    if (chosen.empty() && text != "all")
        return std::string(text.find('-') != std::string::npos ? "the card range" : "the card list") + " \"" +
               text + "\" is empty";
    return "";
}
