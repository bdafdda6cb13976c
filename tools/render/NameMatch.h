#pragma once

// Name look-ups for the command line: parameters by display name or preset key, and the
// closest names to offer after a typo.

#include <string>
#include <string_view>
#include <vector>

namespace tarvik::render {

// Index of the parameter whose display name or preset key is `name`: an exact match first,
// then one that differs only in the case of ASCII letters. -1 when there is none.
int FindParameter(std::string_view name);

// Up to `count` of `candidates` closest to `query` (case-insensitive edit distance; names that
// contain the query or start like it come first), best first. Far-off names are not offered.
std::vector<std::string> ClosestNames(std::string_view query,
                                      const std::vector<std::string>& candidates, size_t count = 3);

// "a, b, c" in quotes, or "" for an empty list.
std::string QuotedList(const std::vector<std::string>& names);

}  // namespace tarvik::render
