// Prints, after the usual table, each benchmark's time beside its peer measured in the same run,
// with the ratio. A benchmark names its peer by a label "peer:NAME", or several peers by
// "peer:NAME,NAME2", each printed on a line of its own. Run with
// --benchmark_repetitions=N on a busy machine: the least time of each is compared. Benchmarks that
// wait for the disk or another process are compared by the wall clock.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

enum class Clock { Cpu, Wall };

class Reporter : public benchmark::ConsoleReporter {
 public:
  explicit Reporter(Clock clock = Clock::Cpu) : clock_(clock) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      // With repetitions, the least time of each: the figure least disturbed by other load.
      // Named as in the benchmark's source: a wall-clock run's "/real_time" is left off.
      std::string name = r.run_name.str();
      const std::string wall = "/real_time";
      if (name.size() > wall.size() && name.compare(name.size() - wall.size(), wall.size(), wall) == 0)
        name.resize(name.size() - wall.size());
      if (r.iterations <= 0) continue;
      double t = (clock_ == Clock::Wall ? r.real_accumulated_time : r.cpu_accumulated_time) * 1e9 /
                 static_cast<double>(r.iterations);
      if (!ns_.count(name)) {
        order_.push_back(name);
        ns_[name] = t;
      } else if (t < ns_[name]) {
        ns_[name] = t;
      }
      const std::string& label = r.report_label;
      if (label.rfind("peer:", 0) == 0) {
        std::vector<std::string>& peers = peers_[name];
        peers.clear();
        for (std::size_t from = 5; from <= label.size();) {
          std::size_t to = std::min(label.find(',', from), label.size());
          peers.push_back(label.substr(from, to - from));
          from = to + 1;
        }
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const char* unit = clock_ == Clock::Wall ? "wall ns" : "cpu ns";
    std::printf("\n%-44s %10s   %-28s %10s %8s\n", "benchmark", unit, "peer (same run)", unit, "ratio");
    for (const std::string& name : order_) {
      auto p = peers_.find(name);
      if (p == peers_.end()) continue;
      for (const std::string& peer : p->second) {
        if (!ns_.count(peer)) continue;
        double a = ns_[name], b = ns_[peer];
        std::printf("%-44s %10.1f   %-28s %10.1f %7.2fx\n", name.c_str(), a, peer.c_str(), b, b > 0 ? a / b : 0);
      }
    }
  }

 private:
  Clock clock_;
  std::map<std::string, double> ns_;
  std::map<std::string, std::vector<std::string>> peers_;
  std::vector<std::string> order_;
};

inline int run(int argc, char** argv, Clock clock = Clock::Cpu) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter(clock);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio
