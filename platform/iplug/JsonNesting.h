#pragma once

// A guard for JSON texts that come from outside the process: page messages, state chunks, preset
// and preference files, the driver's pipe. Nothing this system writes or sends nests more than a
// few levels, while code that walks a parsed value (writing it out again, copying it) recurses
// once per level, so a text nested deeper than the limit is refused before it is parsed.

#include <string_view>

namespace iplug {

// The deepest nesting of arrays and objects accepted: "[]" is one level, "[[]]" two.
inline constexpr int kMaxJsonNesting = 64;

// True when no array or object in `text` lies more than kMaxJsonNesting levels deep. One pass
// over the bytes that counts '[' and '{' outside strings and stops at the first one too deep;
// it never recurses and does not check that the text is JSON (the parser does that afterwards).
bool JsonNestingWithinLimit(std::string_view text);

// JsonNestingWithinLimit; when false it also prints one line on standard error, `what` followed
// by " nested deeper than 64 levels". Each reader that refuses a text calls it once for that
// text, so a refused text gives exactly one line. Never on the audio thread (it prints).
bool CheckJsonNesting(std::string_view text, const char* what);

}  // namespace iplug
