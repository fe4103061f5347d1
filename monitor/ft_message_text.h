// Text taken from a file (a key, a value, a catalog line) as a message
// quotes it. Such a text may be of any length: a key or a value of a
// megabyte, written whole into the screen, the monitor log and the card
// log, would bury the message it stands in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts of at most this many bytes are quoted whole.
inline constexpr size_t MESSAGE_TEXT_LIMIT = 200;

// The text, or for a longer one its first bytes up to the limit (never a
// part of a UTF-8 character) followed by "... (<n> bytes in all)".
std::string message_text(std::string_view text);
