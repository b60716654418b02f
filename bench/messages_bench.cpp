// Values delivered per second through the message table: sender processes connect to a receiver
// process, send their values with QX_CSV and disconnect, while the receiver's firing loop polls
// and delivers them. Beside it, in the same run and the same folder, a raw write and fsync of
// one message record, the floor of a send that commits. Both work in a folder under the current
// one (or QX_BENCH_DIR).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/tablesetup.h"
#include "framework/connections.h"
#include "framework/firing.h"
#include "framework/messages.h"
#include "framework/module.h"
#include "framework/procedures.h"
#include "framework/state.h"
#include "framework/vetoes.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/runtime.h"
#include "platform/tables/tables.h"

namespace {

using Clock = std::chrono::steady_clock;

using benchtables::kMessageFields;
using benchtables::kServerFields;

struct Run {
  long expected = 0;
  long received = 0;
  int start = -1;
  Clock::time_point began, ended;
};
Run g_run;

rt::Value TAKE(const rt::Args& a) {
  rt::Frame f("TAKE", a);
  if (fw::isTrue(fw::QX_RTCON({})))
    fw::QX_ACCCON({});
  else if (fw::isTrue(fw::QX_RTSV({})))
    ++g_run.received;
  return {};
}

rt::Value GO(const rt::Args& a) {
  rt::Frame f("GO", a);
  g_run.began = Clock::now();
  ::close(g_run.start);
  return {};
}

rt::Value DONE(const rt::Args& a) {
  rt::Frame f("DONE", a);
  // Every value, or a minute: what is missing by then was lost.
  if (g_run.received >= g_run.expected || Clock::now() - g_run.began > std::chrono::minutes(1)) {
    g_run.ended = Clock::now();
    fw::QX_SHUTDOWN({});
  }
  return {};
}

void setUpOnce() {
  static bool done = [] {
    rt::registerModule({"BENCH", {{"TAKE", TAKE}, {"GO", GO}, {"DONE", DONE}}});
    fw::registerModule();
    benchtables::failOnErrors();
    return true;
  }();
  (void)done;
}

void level2(const std::string& dir) {
  fw::QX_ON({});
  fw::QX_SVSL({"2"});
  fw::QX_SVSP({dir});
}

// The receiver: Server1, whose receive veto TAKE accepts requests and counts values, and whose
// firing loop has one resistance, DONE. Its first poll is behind it.
void receiver(const std::string& dir) {
  level2(dir);
  fw::QX_NEWSERVER({"Server1", "Slave", "000"});
  fw::set(fw::Var::Flag3, 3);
  fw::QX_NEWVETO({"IN"});
  fw::QX_NEWCIRCUIT({"V"});
  fw::QX_NEWBRANCH({"B"});
  fw::QX_NRESIS({"TAKE"});
  fw::set(fw::Var::Flag3, 2);
  fw::QX_NEWCIRCUIT({"C"});
  fw::QX_MSWITCH({"ON"});
  fw::QX_NEWBRANCH({"B"});
  fw::QX_BSWITCH({"ON"});
  fw::QX_NRESIS({"R"});
  fw::set(fw::Var::Flag3, 0);
  fw::QX_NEWR({"TAKE()", "Circuits\\V\\B\\TAKE"});
  fw::QX_NEWR({"DONE()", "Circuits\\C\\B\\R"});
  fw::QX_NEWR({"GO()", "START"});
  fw::QX_SMSR({"START"});
  fw::QX_RECVETO({"IN"});
  fw::QX_CVSER({});
}

pid_t sender(const std::string& dir, int who, int values, const int start[2]) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(start[1]);
  char c;
  while (::read(start[0], &c, 1) > 0) {
  }
  level2(dir);
  std::string name = "Sender";
  name += std::to_string(who);
  fw::QX_NEWSERVER({name, "Slave", "000"});
  fw::set(fw::Var::Flag3, 4);
  fw::QX_NEWCONNECTION({"C"});
  fw::QX_CONSERVER({"Server1"});
  fw::set(fw::Var::Flag3, 0);
  fw::QX_SCC({"", "", "", ""});
  fw::QX_CCONNECT({});
  for (int n = 1; n <= values; ++n) {
    std::string value = "V";
    value += std::to_string(n);
    fw::QX_CSV({value});
  }
  fw::QX_CDISCONNECT({});
  std::_Exit(0);
}

// Seconds for `records` raw writes of one message record at the end of a file, each with fsync.
double rawWriteFsync(const std::string& dir, int records) {
  int fd = ::open((dir + "/raw.dat").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  const std::string record(1 + 1 + 4 * 254 + 5 + 1, ' ');
  off_t at = 0;
  Clock::time_point t0 = Clock::now();
  for (int i = 0; i < records; ++i) {
    if (::pwrite(fd, record.data(), record.size(), at) != static_cast<ssize_t>(record.size())) std::_Exit(1);
    at += static_cast<off_t>(record.size()) - 1;
    ::fsync(fd);
  }
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  ::close(fd);
  ::unlink((dir + "/raw.dat").c_str());
  return s;
}

void BM_ValuesDelivered(benchmark::State& state) {
  setUpOnce();
  const int senders = static_cast<int>(state.range(0));
  const int perSender = static_cast<int>(state.range(1));
  const std::string dir = benchtables::newFolder("messages_bench");
  tables::createTable(dir + "/QX1.DBF", kServerFields);
  tables::createTable(dir + "/QX2.DBF", kMessageFields);
  double delivered = 0, raw = 0, values = 0, rawRecords = 0;
  for (auto _ : state) {
    // The peer, on the same disk in the same run, just before and just after the exchange, as
    // many records each time as the exchange writes.
    const int records = senders * (perSender + 2);
    raw += rawWriteFsync(dir, records);
    rawRecords += records;
    receiver(dir);
    int start[2];
    if (::pipe(start) != 0) std::_Exit(1);
    std::vector<pid_t> pids;
    for (int who = 1; who <= senders; ++who) pids.push_back(sender(dir, who, perSender, start));
    ::close(start[0]);
    g_run = Run{};
    g_run.expected = static_cast<long>(senders) * perSender;
    g_run.start = start[1];
    fw::QX_FIREON({});
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    if (g_run.received < g_run.expected) state.SkipWithError("values were lost");
    const double seconds = std::chrono::duration<double>(g_run.ended - g_run.began).count();
    state.SetIterationTime(seconds);
    delivered += seconds;
    values += static_cast<double>(g_run.received);
    raw += rawWriteFsync(dir, records);
    rawRecords += records;
  }
  const double perSecond = values / delivered, rawPerSecond = rawRecords / raw;
  state.counters["values/s"] = perSecond;
  state.counters["raw_write_fsync/s"] = rawPerSecond;
  state.counters["ratio"] = perSecond / rawPerSecond;
  state.SetItemsProcessed(static_cast<int64_t>(values));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ValuesDelivered)
    ->ArgNames({"senders", "values"})
    ->Args({1, 400})
    ->Args({8, 50})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
