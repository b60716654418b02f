// QX_ASSERT(condition): an invariant of the code, not a check of input. Live in the sanitized test
// build (QX_CHECKS), where a broken invariant stops the program at once with its place; compiled
// out of every other build, so that what it says costs nothing there and must have no effect.
#pragma once

#ifdef QX_CHECKS
#include <cstdio>
#include <cstdlib>

namespace rt {
[[noreturn]] inline void assertionFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken invariant: %s\n", file, line, what);
  std::abort();
}
}  // namespace rt

#define QX_ASSERT(condition) ((condition) ? static_cast<void>(0) : ::rt::assertionFailed(#condition, __FILE__, __LINE__))
#else
#define QX_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
