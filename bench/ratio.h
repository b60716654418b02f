// Prints, after the usual table, each benchmark's time beside its peer measured in the same run,
// with the ratio. A benchmark names its peer by a label "peer:NAME". Run with
// --benchmark_repetitions=N on a busy machine: the least time of each is compared.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      // With repetitions, the least time of each: the figure least disturbed by other load.
      std::string name = r.run_name.str();
      double t = r.GetAdjustedCPUTime();
      if (!ns_.count(name)) {
        order_.push_back(name);
        ns_[name] = t;
      } else if (t < ns_[name]) {
        ns_[name] = t;
      }
      const std::string& label = r.report_label;
      if (label.rfind("peer:", 0) == 0) peer_[name] = label.substr(5);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %10s   %-28s %10s %8s\n", "benchmark", "cpu ns", "peer (same run)", "cpu ns", "ratio");
    for (const std::string& name : order_) {
      auto p = peer_.find(name);
      if (p == peer_.end() || !ns_.count(p->second)) continue;
      double a = ns_[name], b = ns_[p->second];
      std::printf("%-44s %10.1f   %-28s %10.1f %7.2fx\n", name.c_str(), a, p->second.c_str(), b, b > 0 ? a / b : 0);
    }
  }

 private:
  std::map<std::string, double> ns_;
  std::map<std::string, std::string> peer_;
  std::vector<std::string> order_;
};

inline int run(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio
