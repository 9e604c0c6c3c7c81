// Short strings: a length and at most N characters.  Assigning or appending
// past the capacity cuts the text there and never fails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace base {

template <size_t N>
struct ShortString {
  static_assert(N <= 255);
  uint8_t len = 0;
  char ch[N] = {};

  ShortString() = default;
  ShortString(std::string_view s) { Assign(s); }    // NOLINT: short strings take any text
  ShortString(const char* s) { Assign(s); }         // NOLINT
  ShortString(const std::string& s) { Assign(s); }  // NOLINT

  void Assign(std::string_view s) {
    len = static_cast<uint8_t>(s.size() < N ? s.size() : N);
    if (len) std::memcpy(ch, s.data(), len);
  }
  void Append(char c) {
    if (len < N) ch[len++] = c;
  }
  void Append(std::string_view s) {
    for (char c : s) Append(c);
  }
  void Clear() { len = 0; }
  size_t size() const { return len; }
  bool empty() const { return len == 0; }
  char& operator[](size_t i) { return ch[i]; }
  char operator[](size_t i) const { return ch[i]; }
  uint8_t byte(size_t i) const { return static_cast<uint8_t>(ch[i]); }
  std::string_view view() const { return std::string_view(ch, len); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(ch, len); }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
};

// The letter in upper case; every other character as it is (the DOS
// programs fold a to z only, never the accented letters of code page 437).
template <typename Char>
requires std::is_integral_v<Char>
constexpr Char UpCase(Char c) { return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 32) : c; }
// The same for each character of a text.
inline std::string UpCase(std::string_view s) {
  std::string up(s);
  for (char& c : up) c = UpCase(c);
  return up;
}

}  // namespace base
