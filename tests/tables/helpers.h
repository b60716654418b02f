// What the table tests share: a folder of their own, errors turned into exceptions, raw bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"
#include "platform/tables/tables.h"
#include "tests/support/child.h"

namespace tabletest {

// A run-time error raised by the layer, thrown by the test handler.
struct TableError {
  rt::ErrorObject e;
};

inline void throwOnErrors() {
  rt::setErrorHandler(rt::makeClosure("TEST", [](const rt::Args& a) -> rt::Value { throw TableError{*a[0].error()}; }));
}

// The error that fn raises; a failure when it raises none.
template <class F>
rt::ErrorObject errorOf(F fn) {
  try {
    fn();
  } catch (const TableError& t) {
    return t.e;
  }
  ADD_FAILURE() << "no run-time error raised";
  return {};
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline unsigned long littleEndian(const std::string& s, std::size_t at, int bytes) {
  unsigned long v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
  return v;
}

// A lock of another program's on its own open fd of a table: the byte range taken, or let go
// (F_UNLCK), at once; whether that was done.
inline bool lockBytes(int fd, short type, long long start, long long length) {
  return tables::lockWithin(fd, type, start, length, 0) == 0;
}

// Runs a command without a shell; its exit code (-1 when it did not exit), its standard output in
// *out and its standard error in *err.
inline int run(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr) {
  testing_support::CommandOutcome r = testing_support::runCommand(argv);
  if (out) *out = r.out;
  if (err) *err = r.err;
  return r.code;
}

inline std::vector<tables::FieldDef> textFields(const std::vector<std::pair<std::string, int>>& defs) {
  std::vector<tables::FieldDef> out;
  for (const auto& [name, width] : defs) out.push_back({name, 'C', width, 0});
  return out;
}

// A folder of the test's own; every table closed and area 1 current before and after.
class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tables_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    throwOnErrors();
    tables::closeAll();
    tables::selectArea(1);
    tables::setNetworkError(false);
  }
  void TearDown() override {
    throwOnErrors();
    try {
      tables::closeAll();
    } catch (const TableError&) {
    }
    tables::selectArea(1);
    std::filesystem::remove_all(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void make(const std::string& name, const std::vector<tables::FieldDef>& fields) {
    std::string why;
    ASSERT_TRUE(tables::createTable(path(name), fields, false, &why)) << why;
  }
  // Opens in the lowest free work area, as the framework does.
  bool openShared(const std::string& name) {
    tables::selectArea(tables::lowestFreeArea());
    return tables::open(path(name), tables::Mode::Shared);
  }
  // Appends a record and writes its text fields in order.
  void appendTexts(const std::vector<std::string>& values) {
    ASSERT_TRUE(tables::append());
    std::vector<tables::FieldDef> defs = tables::fields();
    for (std::size_t i = 0; i < values.size(); ++i) tables::putField(defs.at(i).name, values[i]);
  }
  std::string dir;
};

// The same, with "QX1.DBF" of three text fields holding the records "one" and "two", and no table
// open, so that a child forked from the test shares no open table with it.
class TwoRecordsTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    make("QX1.DBF", textFields({{"QX_F1", 10}, {"QX_F2", 10}, {"QX_F3", 10}}));
    ASSERT_TRUE(openShared("QX1.DBF"));
    appendTexts({"one"});
    appendTexts({"two"});
    tables::closeAll();
  }
};

}  // namespace tabletest
