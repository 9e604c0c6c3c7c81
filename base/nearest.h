// The known word nearest to one typed wrong, for the "did you mean" of the
// messages about unknown command names, key names and options.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/shortstr.h"

namespace base {

// The number of single-character edits (insert, delete, replace, or swap
// of two neighbours) that turn a into b; ASCII letters compare without
// regard to case.
inline int EditDistance(std::string_view a, std::string_view b) {
  auto up = [](char c) { return UpCase(c); };
  const size_t n = a.size(), m = b.size();
  // Three rows of the table: i-2, i-1 and i.
  std::vector<int> before(m + 1), last(m + 1), row(m + 1);
  for (size_t j = 0; j <= m; ++j) last[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= m; ++j) {
      int cost = up(a[i - 1]) == up(b[j - 1]) ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      if (i > 1 && j > 1 && up(a[i - 1]) == up(b[j - 2]) && up(a[i - 2]) == up(b[j - 1]))
        row[j] = std::min(row[j], before[j - 2] + 1);
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[m];
}

// The candidate nearest to word, or "" when none is near enough: at most
// two edits, and fewer for short words (one edit per three characters of
// word), so that a two-letter word is never "corrected".  Of candidates
// equally near, the first.  A candidate equal to word (in any case) is
// not offered.
inline std::string NearestWord(std::string_view word, const std::vector<std::string>& candidates) {
  int allowed = std::min<int>(2, static_cast<int>(word.size() / 3));
  const std::string* best = nullptr;
  int best_distance = allowed + 1;
  for (const std::string& c : candidates) {
    // Lengths alone rule out most candidates.
    int gap = static_cast<int>(c.size()) - static_cast<int>(word.size());
    if (gap < 0) gap = -gap;
    if (gap >= best_distance) continue;
    int d = EditDistance(word, c);
    if (d > 0 && d < best_distance) {
      best = &c;
      best_distance = d;
    }
  }
  return best != nullptr ? *best : std::string();
}

}  // namespace base
