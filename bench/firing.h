// What the firing-loop benchmark and its Lua peer share: the sizes of the idle list and how
// many passes one run of the loop makes.
//
// A pass is one turn of the loop over a server with one circuit, switched off, whose main
// resistance counts the passes and shuts the server down after the number asked for: the idle
// run, the poll (at level 1, so it finds no shared table to read) and the circuit scan, in which
// only that main resistance runs. Each idle entry is its own address, registered with its own
// procedure name, all names bound to one no-op.
#pragma once

namespace firingbench {

inline constexpr long kIdleCounts[] = {1, 100, 10000};

// Enough passes in one run that starting the loop is lost in them.
inline long passesPerRun(long idle) { return idle >= 10000 ? 10 : idle >= 100 ? 100 : 1000; }

}  // namespace firingbench
