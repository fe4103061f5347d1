// A register name made from its pattern and numbers, as the register name
// map spells them ("SR%02d", "DMAATB%03d_%03d").
#pragma once

#include <cstdio>
#include <string>

template <typename... Numbers>
std::string register_name(const char* pattern, Numbers... numbers)
{
    char text[48];
    std::snprintf(text, sizeof text, pattern, numbers...);
    return text;
}
