// Reading the text files shared with people and other tools (catalogs, the
// status file) line by line, whatever a line's length and whatever bytes it
// holds.
#pragma once

#include <cstdio>
#include <string>

// The next line of in, its newline included (the last line of a file may
// lack one); false at the end of the file.
inline bool read_text_line(FILE* in, std::string& line)
{
    line.clear();
    int c;
    while ((c = std::getc(in)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return !line.empty();
}
