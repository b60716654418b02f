// A table after a crash: a record that a power cut left torn (some of its sectors never written,
// reading as NUL bytes) is no record, for a count, a go, a heal and the next append; and power cuts
// at every step of an append, a mark, a heal and a table made anew, in many of the states a crash
// may leave, leave a table in which the next program finds only whole records and every value
// whose send returned.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/texts.h"
#include "platform/tables/tables.h"
#include "tests/support/child.h"
#include "tests/tables/faults.h"
#include "tests/tables/helpers.h"

namespace {

using tabletest::Faults;
using tabletest::littleEndian;
using tabletest::readBytes;
using tabletest::writeBytes;
using testing_support::inChildWithin;

// QX2.DBF as the table tool makes it: records of 1,023 bytes after a header of 225, so that a
// record lies in two or three sectors of 512 bytes.
const std::vector<tables::FieldDef> kMessageFields = {{"OP_CODE", 'C', 1, 0}, {"QX_R1", 'C', 254, 0},
                                                      {"QX_R2", 'C', 254, 0}, {"QX_R3", 'C', 254, 0},
                                                      {"QX_R4", 'C', 254, 0}, {"QX_R5", 'C', 5, 0}};
constexpr std::size_t kHeaderLen = 32 + 6 * 32 + 1, kRecLen = 1 + 1 + 4 * 254 + 5;
constexpr int kWidths[] = {1, 254, 254, 254, 254, 5};
const char* const kNames[] = {"OP_CODE", "QX_R1", "QX_R2", "QX_R3", "QX_R4", "QX_R5"};

// A value's record as the table holds it: the deletion flag, then each field padded with blanks.
std::string valueRecord(const std::string& value, char flag = ' ', const std::string& r5 = "FALSE") {
  const std::string fields[] = {"2", "Sender", "Server1", value, "         1", r5};
  std::string r(1, flag);
  for (int i = 0; i < 6; ++i)
    r += fields[i] + std::string(static_cast<std::size_t>(kWidths[i]) - fields[i].size(), ' ');
  return r;
}

std::size_t offsetOf(long n) { return kHeaderLen + static_cast<std::size_t>(n - 1) * kRecLen; }

// Record n's bytes, with those of the sectors that `lost` names (0: the first the record lies in)
// NUL, as a crash leaves a record whose write reached the disk only in part.
std::string tornAt(const std::string& record, long n, std::vector<int> lost) {
  std::string r = record;
  const std::size_t at = offsetOf(n);
  int sector = 0;
  for (std::size_t from = 0; from < r.size(); ++sector) {
    const std::size_t to = std::min(r.size(), (at + from) / 512 * 512 + 512 - at);
    if (std::find(lost.begin(), lost.end(), sector) != lost.end()) r.replace(from, to - from, to - from, '\0');
    from = to;
  }
  return r;
}

void putCount(std::string& bytes, unsigned long n) {
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
}

// Seeds of the crash states tried at each step: every write kept, none kept, and mixes.
constexpr std::uint32_t kSeeds = 24;

class Crash : public tabletest::TablesTest {
 protected:
  // In memory where it can be: the power cuts are the test file system's, and the real fsyncs of
  // hundreds of crash states need not wait for a disk.
  void SetUp() override {
    TablesTest::SetUp();
    std::string tmpl = "/dev/shm/tables_crash.XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) {
      std::filesystem::remove_all(dir);
      dir = tmpl;
    }
    dir = std::filesystem::canonical(dir).string();
  }
  void TearDown() override {
    for (std::uint32_t seed = 0; seed < kSeeds; ++seed) std::filesystem::remove_all(Faults::cutCopy(dir, seed));
    TablesTest::TearDown();
  }
  std::string table() const { return path("QX2.DBF"); }

  // A table holding the values' records, committed, and no table open.
  void tableOf(const std::vector<std::string>& values) {
    std::filesystem::remove(table());
    std::string why;
    ASSERT_TRUE(tables::createTable(table(), kMessageFields, false, &why)) << why;
    ASSERT_TRUE(openShared("QX2.DBF"));
    for (const std::string& v : values) send(v);
    tables::closeAll();
  }
  // A value sent as a sender sends it: under the whole-table lock, committed.
  static void send(const std::string& value) {
    ASSERT_TRUE(tables::lockFile());
    ASSERT_TRUE(tables::append());
    const std::string fields[] = {"2", "Sender", "Server1", value, "         1", "FALSE"};
    for (int i = 0; i < 6; ++i) tables::putField(kNames[i], fields[i]);
    ASSERT_TRUE(tables::commitAll());
    tables::unlock();
  }
};

// The torn record after two whole ones, with the header counting it or not.
struct TornCase {
  const char* what;
  std::vector<int> lost;
  bool counted;
  bool endByteLeft;  // the old end byte where the record's first byte was to go
};
const TornCase kTorn[] = {
    {"only its last sector written, uncounted", {0, 1}, false, false},
    {"only its last sector written, counted", {0, 1}, true, false},
    {"its first sector lost, uncounted", {0}, false, false},
    {"its first sector lost, the old end byte left, counted", {0}, true, true},
    {"its last sector lost, counted", {2}, true, false},
    {"its middle sector lost, uncounted", {1}, false, false},
    {"none of it written, counted", {0, 1, 2}, true, true},
};

TEST_F(Crash, ARecordThatACrashLeftTornIsNoRecordAndTheNextAppendTakesItsPlace) {
  for (const TornCase& c : kTorn) {
    SCOPED_TRACE(c.what);
    tableOf({"V1", "V2"});
    std::string bytes = readBytes(table());
    ASSERT_EQ(bytes.size(), offsetOf(3) + 1);
    bytes.resize(offsetOf(3));
    std::string torn = tornAt(valueRecord("V3 " + std::string(250, 'x')), 3, c.lost);
    if (c.endByteLeft) torn[0] = '\x1A';
    bytes += torn + "\x1A";
    if (c.counted) putCount(bytes, 3);
    writeBytes(table(), bytes);

    // Every program counts the whole records, and none reads the torn one.
    ASSERT_TRUE(openShared("QX2.DBF"));
    EXPECT_EQ(tables::recordCount(), 2);
    tables::go(3);
    EXPECT_TRUE(tables::eof());
    // While the torn record is there, only an open tells the count.
    tables::closeKeepingFile();
    EXPECT_EQ(tables::recordCountUnopened(table()), -1);

    // The heal sets a count that takes the torn record in back to the whole records.
    ASSERT_TRUE(openShared("QX2.DBF"));
    ASSERT_TRUE(tables::lockFile());
    tables::unlock();
    EXPECT_EQ(littleEndian(readBytes(table()), 4, 4), 2u);

    // The next append goes where the torn record begins.
    send("V4");
    EXPECT_EQ(tables::recordNumber(), 3);
    EXPECT_EQ(tables::recordCount(), 3);
    tables::close();
    std::string after = bytes.substr(0, offsetOf(3)) + valueRecord("V4") + "\x1A";
    putCount(after, 3);
    after.replace(1, 3, readBytes(table()).substr(1, 3));  // the date of the last change
    EXPECT_EQ(readBytes(table()), after);
  }
}

// --- power cuts

// What the program that lost its power saw, in a page it shares with the test.
struct Seen {
  int steps;     // the steps it made, when it was not cut short
  int returned;  // its sends whose commit returned
};
Seen& seen() {
  static Seen* s = static_cast<Seen*>(
      ::mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  return *s;
}

// The images each record may hold after the cut and the next program's append: a record matches
// when each of its sectors holds what that sector of one of its images holds (a write over a
// record in place reaches the disk sector by sector).
using Shape = std::vector<std::vector<std::string>>;

bool matches(const std::string& record, long n, const std::vector<std::string>& images) {
  const std::size_t at = offsetOf(n);
  for (std::size_t from = 0; from < kRecLen;) {
    const std::size_t to = std::min(kRecLen, (at + from) / 512 * 512 + 512 - at);
    bool any = false;
    for (const std::string& image : images) any = any || record.compare(from, to - from, image, from, to - from) == 0;
    if (!any) return false;
    from = to;
  }
  return true;
}

// The file's records as a reader of the format sees them, by the header's count, against the
// shapes the table may have: the count is the records the file holds, each record whole.
std::string misfit(const std::string& bytes, const std::vector<Shape>& shapes) {
  if (bytes.size() < kHeaderLen) return "no header";
  const unsigned long count = littleEndian(bytes, 4, 4);
  if (bytes.size() != offsetOf(static_cast<long>(count) + 1) + 1 || bytes.back() != '\x1A')
    return "the header counts " + std::to_string(count) + " records in a file of " + std::to_string(bytes.size()) +
           " bytes";
  for (const Shape& shape : shapes) {
    bool fits = shape.size() == count;
    for (std::size_t k = 0; fits && k < count; ++k)
      fits = matches(bytes.substr(offsetOf(static_cast<long>(k) + 1), kRecLen), static_cast<long>(k) + 1, shape[k]);
    if (fits) return "";
  }
  std::string records;
  for (unsigned long k = 1; k <= count; ++k)
    records += " [" + rt::trimRight(bytes.substr(offsetOf(static_cast<long>(k)) + 1 + 1 + 254 + 254, 40)) + "]";
  return "records" + records;
}

struct Scenario {
  const char* what;
  std::function<void()> start;  // the table before the program that loses its power
  std::function<void()> work;   // that program's work
  // The table's shapes after it and the next program's append of "AFTER".
  std::function<std::vector<Shape>(int returned)> shapes;
};

// The shapes of a table of `before` (each with its images) followed by any of `sent` (at least the
// first `returned`), then the next program's record.
std::vector<Shape> appended(const Shape& before, const std::vector<std::string>& sent, int returned) {
  std::vector<Shape> out;
  for (std::size_t m = static_cast<std::size_t>(returned); m <= sent.size(); ++m) {
    Shape s = before;
    for (std::size_t i = 0; i < m; ++i) s.push_back({sent[i]});
    s.push_back({valueRecord("AFTER")});
    out.push_back(s);
  }
  return out;
}

TEST_F(Crash, APowerCutAtAnyStepLeavesWholeRecordsAndEverySendThatReturned) {
  const std::string file = table();
  const std::string v1 = valueRecord("V1"), v2 = valueRecord("V2");
  auto tornThird = [&](bool counted) {
    tableOf({"V1", "V2"});
    std::string bytes = readBytes(table()).substr(0, offsetOf(3));
    bytes += tornAt(valueRecord("V3 " + std::string(250, 'x')), 3, {0, 1}) + "\x1A";
    if (counted) putCount(bytes, 3);
    writeBytes(table(), bytes);
  };
  // The whole-table lock taken and let go: the heal of a count ahead of the records.
  auto heal = [&] {
    tables::selectArea(1);
    tables::open(file, tables::Mode::Shared);
    ASSERT_TRUE(tables::lockFile());
    tables::unlock();
    tables::close();
  };
  auto sendAll = [&](std::vector<std::string> values) {
    return [values, file] {
      tables::selectArea(1);
      tables::open(file, tables::Mode::Shared);
      for (const std::string& v : values) {
        send(v);
        ++seen().returned;
      }
      tables::close();
    };
  };
  const Scenario scenarios[] = {
      {"two sends", [&] { tableOf({"V1", "V2"}); }, sendAll({"V3", "V4"}),
       [&](int returned) { return appended({{v1}, {v2}}, {valueRecord("V3"), valueRecord("V4")}, returned); }},
      {"a send after a torn record", [&] { tornThird(false); }, sendAll({"V3"}),
       [&](int returned) { return appended({{v1}, {v2}}, {valueRecord("V3")}, returned); }},
      {"a deletion mark and an acceptance mark", [&] { tableOf({"V1", "V2"}); },
       [&] {
         tables::selectArea(1);
         tables::open(file, tables::Mode::Shared);
         tables::go(1);
         ASSERT_TRUE(tables::lockRecord());
         tables::markDeleted();
         tables::unlock();
         tables::go(2);
         ASSERT_TRUE(tables::lockRecord());
         tables::putField("QX_R5", "TRUE");
         tables::close();
       },
       [&](int) {
         return appended({{v1, valueRecord("V1", '*')}, {v2, valueRecord("V2", ' ', "TRUE")}}, {}, 0);
       }},
      {"a heal of a count ahead of the records",
       [&] {
         tableOf({"V1", "V2"});
         std::string bytes = readBytes(table());
         putCount(bytes, 5);
         writeBytes(table(), bytes);
       },
       heal,
       [&](int) { return appended({{v1}, {v2}}, {}, 0); }},
      {"a heal of a count that takes a torn record in", [&] { tornThird(true); },
       heal,
       [&](int) { return appended({{v1}, {v2}}, {}, 0); }},
      {"the table made anew over the old one", [&] { tableOf({"V1", "V2"}); },
       [&] {
         std::string why;
         ASSERT_TRUE(tables::createTable(file, kMessageFields, true, &why)) << why;
       },
       [&](int) {
         std::vector<Shape> shapes = appended({{v1}, {v2}}, {}, 0);
         shapes.push_back({{valueRecord("AFTER")}});
         return shapes;
       }},
  };
  for (const Scenario& sc : scenarios) {
    if (HasFailure()) break;  // a child would take the failure for its own
    SCOPED_TRACE(sc.what);
    // A first run, whole, tells how many steps there are.
    sc.start();
    const std::string start = readBytes(table());
    seen() = {0, 0};
    ASSERT_TRUE(inChildWithin(20, [&] {
      tabletest::throwOnErrors();
      Faults faults;
      faults.powerCut(0, 0);
      sc.work();
      seen().steps = Faults::steps();
      return !testing::Test::HasFailure();
    }));
    const int steps = seen().steps;
    ASSERT_GT(steps, 0);

    for (int at = 1; at <= steps + 1 && !HasFailure(); ++at) {
      SCOPED_TRACE("power cut at step " + std::to_string(at) + " of " + std::to_string(steps));
      for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
      writeBytes(table(), start);
      seen() = {0, 0};
      ASSERT_TRUE(inChildWithin(20, [&]() -> bool {
        tabletest::throwOnErrors();
        Faults faults;
        faults.powerCutInto(at, dir, kSeeds);
        sc.work();
        if (testing::Test::HasFailure()) return false;
        seen().steps = Faults::steps();
        Faults::cutNow();  // past the last step: the power goes once the work is done
      }));
      // Cut short at its step, or whole.
      ASSERT_EQ(seen().steps, at <= steps ? 0 : steps);
      const int returned = seen().returned;
      for (std::uint32_t seed = 0; seed < kSeeds && !HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string copy = Faults::cutCopy(dir, seed), file = copy + "/QX2.DBF";
        // The next program (this one: the one whose power went has ended) reads every record
        // there is and appends one, with no error.
        try {
          tables::selectArea(1);
          ASSERT_TRUE(tables::open(file, tables::Mode::Shared));
          const long n = tables::recordCount();
          for (long k = 1; k <= n; ++k) {
            tables::go(k);
            for (const char* name : kNames) tables::getField(name);
          }
          send("AFTER");
        } catch (const tabletest::TableError& e) {
          ADD_FAILURE() << e.e.description.text();
        }
        tables::closeAll();
        EXPECT_EQ(misfit(readBytes(file), sc.shapes(returned)), "");
        std::filesystem::remove_all(copy);
      }
    }
  }
}

}  // namespace
