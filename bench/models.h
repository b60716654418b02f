// What the scaling and memory benchmarks build their programs from: the procedures they call by
// name, numbered names, the definition flags, and the small models a class's objects and a
// virtual data file's records need.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/noop.h"
#include "bench/tablesetup.h"
#include "framework/matter.h"
#include "framework/module.h"
#include "framework/objects.h"
#include "framework/state.h"
#include "framework/vdf.h"
#include "platform/runtime/runtime.h"

namespace benchmodels {

inline constexpr long kMost = 10000;

// The framework, and the module BENCH: NOOP, R1 to R10000 (each a name of its own bound to
// NOOP, so that each call text is its own) and `extra`. Any run-time error ends the process.
inline void registerModules(std::vector<rt::ProcDef> extra = {}) {
  extra.push_back({"NOOP", benchnoop::NOOP});
  for (long i = 1; i <= kMost; ++i) extra.push_back({"R" + std::to_string(i), benchnoop::NOOP});
  rt::registerModule({"BENCH", extra});
  fw::registerModule();
  benchtables::failOnErrors();
}

// prefix and i, five digits wide, so that no name begins with another.
inline std::string numbered(const char* prefix, long i) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%05ld", i);
  return prefix + std::string(digits);
}

// A registry entry's address; all of one length.
inline std::string registryAddress(long i) { return "Circuits\\Main\\Main\\" + numbered("R", i); }

inline void flags(int flag, int flag2, int flag3) {
  fw::set(fw::Var::Flag, flag);
  fw::set(fw::Var::Flag2, flag2);
  fw::set(fw::Var::Flag3, flag3);
}

// The class "K" of the active server, whose attribute VALUE is a variable of "K_A:S:S".
inline void classK() {
  flags(1, 1, 2);
  fw::QX_NEWATOM({"K_A"});
  fw::QX_NEWSHELL({"S"});
  fw::QX_NEWSUBSHELL({"S"});
  fw::QX_NEWVAR({"VALUE", 1, rt::Value()});
  fw::QX_NCLASS({"K", rt::Value(), "K_A:S:S", ""});
}

// The virtual data file "FILE" of the active server, fields NAME and AGE, no records, open.
inline void openDataFile() {
  flags(1, 1, 0);
  fw::QX_NEWATOM({"DB"});
  fw::QX_NEWSHELL({"K"});
  fw::QX_NEWSUBSHELL({"FIELDS"});
  fw::QX_NEWVAR({"NAME_C_20", 1});
  fw::QX_NEWVAR({"AGE_N_3", 1});
  fw::QX_NEWSUBSHELL({"RECORDS"});
  fw::QX_NVDF({"FILE", "DB", "K", "FIELDS", "DB", "K", "RECORDS"});
  fw::QX_OVDF({"FILE"});
}

}  // namespace benchmodels
