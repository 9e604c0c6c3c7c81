// Padding a text to a width in a short string of one screen row: the rows of
// the screens, the columns of the map listing.
#pragma once
#include <string_view>

#include "base/shortstr.h"

namespace base {

// The text (at most 80 characters of it) centred between fill characters to
// the width; a text as wide as that or wider comes back as it is.
inline ShortString<80> CentrePad(std::string_view text, char fill, int width) {
  if (text.size() > 80) text = text.substr(0, 80);
  if (static_cast<int>(text.size()) >= width) return ShortString<80>(text);
  ShortString<80> out;
  int left = (width - static_cast<int>(text.size())) / 2;
  for (int i = 0; i < left; ++i) out.Append(fill);
  out.Append(text);
  while (static_cast<int>(out.size()) < width && out.size() < 80) out.Append(fill);
  return out;
}

// The text (at most 80 characters of it) with blanks after it to the width.
inline ShortString<80> PadRight(std::string_view text, int width) {
  ShortString<80> out(text);
  while (static_cast<int>(out.size()) < width && out.size() < 80) out.Append(' ');
  return out;
}

}  // namespace base
