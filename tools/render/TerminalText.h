#pragma once

// Text from outside the program (file names, preset names, option values) made safe to print
// on a terminal as part of one line.

#include <string>
#include <string_view>

namespace tarvik::render {

// `text` with every control character written as an escape: \n, \r, \t, and \xNN for the other
// C0 controls and DEL; the C1 controls (U+0080 to U+009F) and bytes that are not well-formed
// UTF-8 as \xNN per byte; the bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) and the line and paragraph separators (U+2028, U+2029) as \uNNNN.
// Everything else, UTF-8 text included, is kept as it is, so a line stays one line, reads in
// the order it holds, and no escape sequence reaches the terminal.
std::string Printable(std::string_view text);

}  // namespace tarvik::render
