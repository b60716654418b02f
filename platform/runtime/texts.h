// Texts and the name comparisons every lookup uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/runtime/value.h"

namespace rt {

// Empty: a text of nothing but blanks, tabs, CR and LF (or nothing); the number 0; nothing.
// Other values (logicals, dates, lists) are empty when false, the empty date, no elements.
bool isEmpty(const Value& v);

// The characters that "empty", trimming and the run-time compiler pass over: blank, tab, CR, LF.
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Upper-cases letters a to z only, every other byte unchanged.
std::string upperAZ(std::string s);
// Leading blanks, tabs, CR and LF and trailing blanks removed (a trailing tab, CR or LF stays).
std::string trimmed(const std::string& s);
// Trailing blanks removed.
std::string trimRight(const std::string& s);
// The same two, as views into s.
inline std::string_view trimRightView(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}
inline std::string_view trimmedView(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && isBlank(s[b])) ++b;
  return trimRightView(s.substr(b));
}

// Eight bytes from p, as one word.
inline std::uint64_t loadWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Same length and bytes; short texts compared in place, without a library call, as the call
// path compares the text or address it met last.
[[gnu::always_inline]] inline bool sameBytes(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 32) return a == b;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8)
      if (loadWord(p + i) != loadWord(q + i)) return false;
    return loadWord(p + n - 8) == loadWord(q + n - 8);
  }
  // Under eight bytes: two four-byte words that may overlap, or the first, middle and last byte.
  if (n >= 4) {
    std::uint32_t a0, b0, a1, b1;
    std::memcpy(&a0, p, 4);
    std::memcpy(&b0, q, 4);
    std::memcpy(&a1, p + n - 4, 4);
    std::memcpy(&b1, q + n - 4, 4);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  if (n == 0) return true;
  return p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1];
}

// The four name comparisons.
bool exactMatch(const std::string& a, const std::string& b);
// A begins with B (an empty B matches every A). Values that are not both texts: nothing matches
// nothing only, numbers, dates and logicals match when equal, any other pair raises
// "Argument error" (and yields the handler's result read as a logical).
bool prefixMatch(const Value& a, const Value& b);
bool prefixMatch(const std::string& a, const std::string& b);
// Both upper-cased (a to z), then an exact match.
bool caseBlindMatch(const std::string& a, const std::string& b);
// Both trimmed and upper-cased, then an exact match.
bool trimmedCaseBlindMatch(const std::string& a, const std::string& b);

// A whole number right-aligned in 10 characters; wider numbers as they are.
std::string numberText(double n);
// The same without the leading blanks.
std::string trimmedNumberText(double n);
// The number a text begins with: leading blanks skipped, sign, digits, fraction; 0 when none.
double leadingNumber(const std::string& s);
// The shortest decimal form of a number (7, -3, 1.5).
std::string shortestNumber(double n);

// Windows-1256 <-> UTF-8.
std::string cp1256ToUtf8(const std::string& s);
std::string utf8ToCp1256(const std::string& s);

// Escaping. A byte of the set is written \xNN, two lower-case hex digits. A backslash stays
// itself except where an "x" follows it: there it is written \x5c. So every "\x" of the result
// begins an escape and every other backslash is one of the text's own, and the result reads back
// to the text unambiguously, while a path such as "\DATA\QX2.DBF" is written as it is.
enum EscapeSet : unsigned {
  kEscapeControls = 1,  // C0 controls 0x00-0x1F and DEL 0x7F
  kEscapeMarkup = 2,    // < > &
  kEscapeHigh = 4,      // 0x80 and up
};
std::string escapedBytes(std::string_view s, unsigned set);

// A text for a terminal or standard error: no byte of it moves the cursor, retitles the window,
// rings or hides a line, as "ls -b" and "less" show names. Bytes from 0x80 up are left as they
// are, so Arabic (Windows-1256, or UTF-8 after conversion) reads as before.
inline std::string terminalText(std::string_view s) { return escapedBytes(s, kEscapeControls); }

// Bytes that another program wrote into a shared file, quoted for an error text, which the error
// log writes as it is: in this form they are printable ASCII, never markup or a control, also
// Arabic ones. The program's own texts around them are never quoted.
inline std::string peerText(std::string_view s) {
  return escapedBytes(s, kEscapeControls | kEscapeMarkup | kEscapeHigh);
}

// Display form of a value, as the script runner prints it.
std::string displayForm(const Value& v);

}  // namespace rt
