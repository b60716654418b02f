// Test support: a parameterised test's name made from words of its case. Letters and digits are
// kept; every other run of characters becomes one "_", and none is left at either end.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace testing_support {

inline std::string caseName(std::initializer_list<std::string_view> words) {
  std::string name;
  bool gap = false;
  for (std::string_view w : words) {
    gap = true;
    for (char ch : w) {
      bool kept = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
      if (!kept) {
        gap = true;
        continue;
      }
      if (gap && !name.empty()) name += '_';
      gap = false;
      name += ch;
    }
  }
  return name.empty() ? "none" : name;
}

}  // namespace testing_support
