// Prints, after the usual table, each family's time per call at every size it ran at and the
// ratios of the larger sizes to the smallest, marking each past the limit. A benchmark is named
// FAMILY/N. Run with --benchmark_repetitions=N on a busy machine: the least time of each is taken.
// Benchmarks timed by hand (UseManualTime) are compared by that time, the others by the
// processor's; the column "clock" says which.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchscaling {

// A family as the summary shows it: a heading printed above it when not empty, and its title.
struct Row {
  std::string family, heading, title;
};

class Reporter : public benchmark::ConsoleReporter {
 public:
  Reporter(std::vector<Row> rows, double limit) : rows_(std::move(rows)), limit_(limit) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations <= 0) continue;
      const bool manual = r.run_name.time_type == "manual_time";
      const double t = (manual ? r.real_accumulated_time : r.cpu_accumulated_time) * 1e9 /
                       static_cast<double>(r.iterations);
      Family& f = families_[r.run_name.function_name];
      f.manual = manual;
      const long n = std::strtol(r.run_name.args.c_str(), nullptr, 10);
      auto it = f.ns.find(n);
      if (it == f.ns.end() || t < it->second) f.ns[n] = t;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::vector<long> sizes;
    for (const auto& [name, f] : families_)
      for (const auto& [n, t] : f.ns)
        if (std::find(sizes.begin(), sizes.end(), n) == sizes.end()) sizes.push_back(n);
    std::sort(sizes.begin(), sizes.end());
    if (sizes.empty()) return;
    const long least = sizes.front();
    std::printf("\nns per call, least of the repetitions; ratios to n=%ld, \"!\" past %.1fx\n", least, limit_);
    std::printf("%-50s %5s", "procedure (n is)", "clock");
    for (long n : sizes) std::printf(" %11ld", n);
    for (std::size_t i = 1; i < sizes.size(); ++i) {
      std::string head = std::to_string(sizes[i]) + "/" + std::to_string(least);
      std::printf(" %11s", head.c_str());
    }
    std::printf("\n");
    for (const Row& row : rows_) {
      auto it = families_.find(row.family);
      if (it == families_.end()) continue;
      const Family& f = it->second;
      if (!row.heading.empty()) std::printf("-- %s\n", row.heading.c_str());
      std::printf("%-50s %5s", row.title.c_str(), f.manual ? "wall" : "cpu");
      for (long n : sizes) {
        auto t = f.ns.find(n);
        if (t == f.ns.end())
          std::printf(" %11s", "-");
        else
          std::printf(" %11.1f", t->second);
      }
      auto base = f.ns.find(least);
      for (std::size_t i = 1; i < sizes.size(); ++i) {
        auto t = f.ns.find(sizes[i]);
        if (base == f.ns.end() || t == f.ns.end() || base->second <= 0) {
          std::printf(" %11s", "-");
          continue;
        }
        const double ratio = t->second / base->second;
        std::printf(" %9.2fx%c", ratio, ratio > limit_ ? '!' : ' ');
      }
      std::printf("\n");
    }
  }

 private:
  struct Family {
    bool manual = false;
    std::map<long, double> ns;  // by n: the least time per call
  };
  std::vector<Row> rows_;
  double limit_;
  std::map<std::string, Family> families_;
};

}  // namespace benchscaling
