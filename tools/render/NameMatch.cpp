/*
 * Matches command-line names against lists without regard to ASCII case. FindParameter looks a
 * name up in the parameter table. ClosestNames ranks candidates for a "closest:" hint by edit
 * distance, putting names related by substring or shared prefix ahead of plain near-misses.
 * QuotedList joins the chosen names for the message.
 */
#include "tools/render/NameMatch.h"

#include <algorithm>
#include <numeric>

#include "plugin/ParameterTable.h"

namespace tarvik::render {
namespace {

// Maps only A–Z and leaves every other byte unchanged, including the bytes of UTF-8 sequences,
// whatever the locale.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
  return out;
}

// Levenshtein distance kept in a single row. Before row[j] is overwritten it holds the distance of
// a's first i-1 characters to b's first j, and `diagonal` carries the previous row's [j-1].
// Example: "romm" to "room" is 1, one substitution.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// The exact pass covers the whole table before the case-insensitive one, so an exact match wins
// over a case-only match at a lower index.
int FindParameter(std::string_view name) {
  for (int i = 0; i < kNumParams; ++i) {
    if (name == kParameterTable[i].name || name == kParameterTable[i].key) return i;
  }
  const std::string lowered = Lower(name);
  for (int i = 0; i < kNumParams; ++i) {
    if (lowered == Lower(kParameterTable[i].name) || lowered == Lower(kParameterTable[i].key)) {
      return i;
    }
  }
  return -1;
}

std::vector<std::string> ClosestNames(std::string_view query,
                                      const std::vector<std::string>& candidates, size_t count) {
  const std::string q = Lower(query);
  struct Scored {
    size_t score;
    size_t index;
  };
  std::vector<Scored> scored;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string c = Lower(candidates[i]);
    size_t score = EditDistance(q, c);
    const bool related = !q.empty() && (c.find(q) != std::string::npos || q.find(c) == 0 ||
                                        c.compare(0, std::min<size_t>(3, q.size()),
                                                  q.substr(0, std::min<size_t>(3, q.size()))) == 0);
    // Within a third of the longer name's length counts as a likely typo.
    const size_t limit = std::max<size_t>(2, std::max(q.size(), c.size()) / 3);
    // Example: "romm" against "room" scores 1, within the limit max(2, 4/3) = 2, so it stays. It
    // is unrelated (no substring, and the prefixes "rom" and "roo" differ), so it scores 1001 and
    // ranks after every related name.
    if (score > limit && !related) continue;
    if (!related) score += 1000;
    scored.push_back({score, i});
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.score < b.score; });
  std::vector<std::string> out;
  for (size_t i = 0; i < scored.size() && out.size() < count; ++i) {
    const std::string& name = candidates[scored[i].index];
    // Candidates may repeat, since a name can equal a key, so duplicates are skipped and the loop
    // continues until `count` distinct names are found.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

std::string QuotedList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += "'" + name + "'";
  }
  return out;
}

}  // namespace tarvik::render
