// What the benchmarks that work on tables share: a folder of their own, the layouts of the
// framework's shared tables, and an error handler that ends the run at the first error.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"
#include "platform/tables/tables.h"

namespace benchtables {

// A new folder named after the benchmark under the current one (or QX_BENCH_DIR), as an
// absolute path.
inline std::string newFolder(const std::string& benchmark) {
  const char* base = std::getenv("QX_BENCH_DIR");
  std::string tmpl = std::string(base && *base ? base : ".") + "/" + benchmark + ".XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return std::filesystem::absolute(tmpl).string();
}

inline const std::vector<tables::FieldDef> kMessageFields = {
    {"OP_CODE", 'C', 1, 0},   {"QX_R1", 'C', 254, 0}, {"QX_R2", 'C', 254, 0},
    {"QX_R3", 'C', 254, 0},   {"QX_R4", 'C', 254, 0}, {"QX_R5", 'C', 5, 0},
};
inline const std::vector<tables::FieldDef> kServerFields = {
    {"QX_F1", 'C', 254, 0}, {"QX_F2", 'C', 254, 0}, {"QX_F3", 'C', 254, 0}};

// Any run-time error ends the process at once (a child of a benchmark too), saying what it was.
inline void failOnErrors() {
  rt::setErrorHandler(rt::makeClosure("BENCH", [](const rt::Args& a) -> rt::Value {
    const rt::ErrorObject& e = *a[0].error();
    std::fprintf(stderr, "error %g/%g: %s\n", e.genCode, e.osCode,
                 e.description.isText() ? e.description.text().c_str() : "");
    std::_Exit(1);
  }));
}

}  // namespace benchtables
