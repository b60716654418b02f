// Fields of the circuit model's records; field 1 of each is the owning server's position.
#pragma once

#include <cstddef>

namespace fw {

inline constexpr std::size_t kCircuitId = 2, kCircuitName = 3, kCircuitMain = 4, kCircuitSwitch = 5;
inline constexpr std::size_t kBranchCircuit = 2, kBranchId = 3, kBranchName = 4, kBranchParallel = 5,
                             kBranchSwitch = 6;
inline constexpr std::size_t kResistanceCircuit = 2, kResistanceBranch = 3, kResistanceId = 4, kResistanceName = 5;

}  // namespace fw
