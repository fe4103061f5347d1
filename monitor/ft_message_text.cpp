/*
 * Shortens long texts for messages, cutting between UTF-8 characters.
 */
#include "monitor/ft_message_text.h"

namespace {

bool continues_a_character(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string message_text(std::string_view text)
{
    if (text.size() <= MESSAGE_TEXT_LIMIT)
        return std::string(text);
    size_t cut = MESSAGE_TEXT_LIMIT;
    // text[cut] is the first byte left out; it must begin a character.
    while (cut > 0 && continues_a_character(text[cut]))
        --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes in all)";
}
