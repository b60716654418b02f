// What the benchmarks that work on tables share: a folder of their own, the layouts of the
// framework's shared tables, and an error handler that ends the run at the first error.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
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

// Folders named after the benchmark with QX1.DBF and a QX2.DBF of `records` message records that
// were delivered before (a poll looks past them), written through the table layer once for every
// run that asks, and removed at the end. Run-time errors must have their handler by the first.
class MessageFolders {
 public:
  explicit MessageFolders(std::string benchmark) : benchmark_(std::move(benchmark)) {}
  ~MessageFolders() {
    for (const auto& [records, dir] : dirs_) std::filesystem::remove_all(dir);
  }
  MessageFolders(const MessageFolders&) = delete;
  MessageFolders& operator=(const MessageFolders&) = delete;

  const std::string& of(long records) {
    auto it = dirs_.find(records);
    return it != dirs_.end() ? it->second : dirs_[records] = make(records);
  }

 private:
  std::string make(long records) const {
    const std::string dir = newFolder(benchmark_);
    tables::createTable(dir + "/QX1.DBF", kServerFields);
    tables::createTable(dir + "/QX2.DBF", kMessageFields);
    tables::selectArea(tables::lowestFreeArea());
    tables::open(dir + "/QX2.DBF", tables::Mode::Exclusive);
    for (long i = 0; i < records; ++i) {
      tables::append();
      tables::putField("OP_CODE", "2");
      tables::putField("QX_R1", "Sender");
      tables::putField("QX_R2", "Server2");
      tables::putField("QX_R3", "V" + std::to_string(i));
      tables::putField("QX_R4", "         1");
      tables::putField("QX_R5", "FALSE");
      tables::markDeleted();
    }
    tables::close();
    return dir;
  }

  std::string benchmark_;
  std::map<long, std::string> dirs_;
};

}  // namespace benchtables
