// What one shared-table write costs: the framework's way of writing a message record (lock the
// table, append, write the fields, commit, unlock) against a raw write of the same bytes and an
// fsync, on the same disk. Both work in a folder under the current one (or QX_BENCH_DIR).
// Both wait for the disk, so both are timed and compared by the wall clock, not by the processor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/tablesetup.h"
#include "platform/tables/tables.h"

namespace {

using benchtables::kMessageFields;

void BM_TableAppendCommit(benchmark::State& state) {
  benchtables::failOnErrors();
  const std::string dir = benchtables::newFolder("tables_bench");
  tables::createTable(dir + "/QX2.DBF", kMessageFields);
  tables::selectArea(tables::lowestFreeArea());
  tables::open(dir + "/QX2.DBF", tables::Mode::Shared);
  for (auto _ : state) {
    if (!tables::lockFile()) state.SkipWithError("lock failed");
    tables::append();
    tables::putField("OP_CODE", "2");
    tables::putField("QX_R1", "Server1");
    tables::putField("QX_R2", "Server2");
    tables::putField("QX_R3", "VALUE1");
    tables::putField("QX_R4", "         1");
    tables::putField("QX_R5", "FALSE");
    tables::commitAll();
    tables::unlock();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("peer:BM_RawWriteFsync");
  tables::close();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TableAppendCommit)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawWriteFsync(benchmark::State& state) {
  const std::string dir = benchtables::newFolder("tables_bench");
  int fd = ::open((dir + "/raw.dat").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  const std::string record(1 + 4 * 254 + 1 + 5 + 1, ' ');  // a message record and the end byte
  off_t at = 0;
  for (auto _ : state) {
    if (::pwrite(fd, record.data(), record.size(), at) != static_cast<ssize_t>(record.size()))
      state.SkipWithError("write failed");
    at += static_cast<off_t>(record.size()) - 1;
    ::fsync(fd);
  }
  state.SetItemsProcessed(state.iterations());
  ::close(fd);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RawWriteFsync)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchratio::run(argc, argv, benchratio::Clock::Wall); }
