// Text put into a shell command line.
#pragma once

#include <string>
#include <string_view>

// text as one shell word, whatever it holds: in single quotes, each single
// quote of text written as '\''.
inline std::string shell_quote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
