/*
 * Converts between values and their texts for the run-time procedures and the script runner: it
 * tests for emptiness, upper-cases and trims, compares names, turns numbers into text and back,
 * escapes bytes, converts between Windows-1256 and UTF-8 through iconv, and prints each value
 * type. displayForm hands numbers to shortestNumber, dates to dateText and lists to appendForm.
 * appendForm walks nested lists and calls displayForm again for each element that is not a list.
 * No function here keeps state between calls; each iconv descriptor is opened and closed within
 * one call.
 */
#include "platform/runtime/texts.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/runtime/errors.h"

namespace rt {

namespace {

// When iconv does not know either encoding name, the text comes back unchanged. The output buffer
// allows four bytes per input byte plus 16; output that fills it stops the loop (E2BIG), and only
// what was already written is kept.
std::string convert(const std::string& s, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return s;
  std::string out;
  out.resize(s.size() * 4 + 16);
  char* in = const_cast<char*>(s.data());
  size_t inLeft = s.size();
  char* o = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    // Any failure other than E2BIG, including an invalid or cut-off sequence, skips one input byte
    // and writes '?' in its place, so the loop always moves forward.
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) break;
      // A byte with no counterpart becomes '?', and conversion goes on.
      ++in;
      --inLeft;
      if (outLeft > 0) {
        *o++ = '?';
        --outLeft;
      }
    }
  }
  // The buffer is cut back to the bytes iconv actually wrote.
  out.resize(out.size() - outLeft);
  iconv_close(cd);
  return out;
}

std::string dateText(Date d) {
  if (d.day == 0) return "  /  /  ";
  long year = 0;
  int month = 0, day = 0;
  civilDate(d.day, year, month, day);
  char buf[64];
  // The printed form is MM/DD/YY, and the modulo pair keeps the year at two digits that are never
  // negative. Year 2024 gives 24, and year -5 gives (-5 + 100) % 100 = 95.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02ld", month, day, ((year % 100) + 100) % 100);
  return buf;
}

}  // namespace

bool isEmpty(const Value& v) {
  switch (v.type()) {
    case Value::Type::Nil: return true;
    case Value::Type::Text:
      for (char c : v.text())
        if (!isBlank(c)) return false;
      return true;
    case Value::Type::Number: return v.number() == 0;
    case Value::Type::Logical: return !v.logical();
    case Value::Type::Date: return v.date().day == 0;
    case Value::Type::List: return v.size() == 0;
    // Closures, error objects and any other type are never empty.
    default: return false;
  }
}

std::string upperAZ(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string trimmed(const std::string& s) { return std::string(trimmedView(s)); }

std::string trimRight(const std::string& s) { return std::string(trimRightView(s)); }

bool exactMatch(const std::string& a, const std::string& b) { return a == b; }

bool prefixMatch(const std::string& a, const std::string& b) {
  return a.size() >= b.size() && a.compare(0, b.size(), b) == 0;
}

bool prefixMatch(const Value& a, const Value& b) {
  using T = Value::Type;
  if (a.isText() && b.isText()) return prefixMatch(a.text(), b.text());
  if (a.isNil() || b.isNil()) {
    if (a.isNil() && b.isNil()) return true;
    return false;
  }
  if (a.type() == b.type()) {
    switch (a.type()) {
      case T::Number: return a.number() == b.number();
      case T::Date: return a.date() == b.date();
      case T::Logical: return a.logical() == b.logical();
      default: break;
    }
  }
  // Pairs of different types, and lists or closures of the same type, raise the error; the
  // handler's result is read as a logical, so a non-logical result counts as false.
  return raiseArgument("=").logical();
}

bool caseBlindMatch(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Equal texts return at once, without the per-byte upper-casing.
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool trimmedCaseBlindMatch(const std::string& a, const std::string& b) {
  return caseBlindMatch(trimmed(a), trimmed(b));
}

std::string numberText(double n) {
  std::string t = trimmedNumberText(n);
  // Numbers are padded on the left to 10 characters: 42 becomes eight blanks then "42". Texts of
  // 10 or more characters are returned as they are.
  if (t.size() < 10) t.insert(0, 10 - t.size(), ' ');
  return t;
}

std::string trimmedNumberText(double n) {
  // Whole numbers under 1e15 print with no fraction. "%.0f" can give "-0" for negative zero, and
  // that is shown as "0".
  if (std::nearbyint(n) == n && std::fabs(n) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", n);
    std::string t = buf;
    return t == "-0" ? "0" : t;
  }
  return shortestNumber(n);
}

double leadingNumber(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  }
  if (!digits) return 0;
  return std::strtod(s.substr(start, i - start).c_str(), nullptr);
}

std::string shortestNumber(double n) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n > 0 ? "Inf" : "-Inf";
  char buf[40];
  // Each precision from 1 upward is tried until the printed text reads back to the same double.
  // For 0.1, precision 1 already gives "0.1".
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, n);
    if (std::strtod(buf, nullptr) == n) break;
  }
  std::string t = buf;
  // Plain decimal form for the magnitudes scripts meet.
  if (t.find('e') != std::string::npos && std::fabs(n) < 1e15 && std::fabs(n) >= 1e-6) {
    // Ten decimals are printed, then trailing zeros and a bare point are dropped. For 1.5e-5, "%g"
    // gives "1.5e-05", and this gives "0.0000150000", which becomes "0.000015".
    std::snprintf(buf, sizeof buf, "%.10f", n);
    t = buf;
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
  }
  return t == "-0" ? "0" : t;
}

std::string escapedBytes(std::string_view s, unsigned set) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const bool wanted = ((set & kEscapeControls) && (c < 0x20 || c == 0x7F)) ||
                        ((set & kEscapeMarkup) && (c == '<' || c == '>' || c == '&')) ||
                        ((set & kEscapeHigh) && c >= 0x80) || (c == '\\' && i + 1 < s.size() && s[i + 1] == 'x');
    if (!wanted) {
      out += static_cast<char>(c);
      continue;
    }
    out += "\\x";
    // The high nibble is written first, then the low one.
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string cp1256ToUtf8(const std::string& s) { return convert(s, "UTF-8", "CP1256"); }

std::string utf8ToCp1256(const std::string& s) { return convert(s, "CP1256", "UTF-8"); }

namespace {

// Lists deeper than this are shown as "{...}", as a list that holds itself is.
constexpr std::size_t kMaxShownDepth = 100;

void appendForm(std::string& out, const Value& v, std::vector<const List*>& path) {
  if (!v.isList()) {
    out += displayForm(v);
    return;
  }
  const List* l = v.list().get();
  // A list met again on the way down holds itself: shown once, then as "{...}".
  if (path.size() >= kMaxShownDepth || std::find(path.begin(), path.end(), l) != path.end()) {
    out += "{...}";
    return;
  }
  path.push_back(l);
  out += '{';
  bool first = true;
  for (const Value& e : std::as_const(l->items)) {
    if (!first) out += ", ";
    first = false;
    // Text elements are quoted inside a list, while a text printed on its own through displayForm
    // is not.
    if (e.isText()) {
      out += '"';
      out += e.text();
      out += '"';
    } else {
      appendForm(out, e, path);
    }
  }
  out += '}';
  path.pop_back();
}

}  // namespace

std::string displayForm(const Value& v) {
  switch (v.type()) {
    case Value::Type::Nil: return "NIL";
    case Value::Type::Logical: return v.logical() ? ".T." : ".F.";
    // Numbers use shortestNumber, not the padded numberText.
    case Value::Type::Number: return shortestNumber(v.number());
    case Value::Type::Text: return v.text();
    case Value::Type::Date: return dateText(v.date());
    case Value::Type::List: {
      std::string out;
      std::vector<const List*> path;
      appendForm(out, v, path);
      return out;
    }
    case Value::Type::Closure: return "(closure)";
    case Value::Type::Error: return "(error)";
  }
  return "";
}

}  // namespace rt
