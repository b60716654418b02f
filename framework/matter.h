// Atoms, shells, subshells and electrons: the matter model's records and constructors.
#pragma once

#include <cstddef>

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// Atom, shell, subshell, electron and vessel atom records; field 1 of each is the server position.
constexpr std::size_t kAtomId = 2, kAtomName = 3;
constexpr std::size_t kShellAtom = 2, kShellId = 3, kShellName = 4;
constexpr std::size_t kSubshellAtom = 2, kSubshellShell = 3, kSubshellId = 4, kSubshellName = 5;
constexpr std::size_t kElectronAtom = 2, kElectronShell = 3, kElectronSubshell = 4, kElectronId = 5,
                      kElectronType = 6, kElectronName = 7, kElectronValue = 8;
constexpr std::size_t kVsAtomVessel = 2, kVsAtomName = 3;
// Electron types.
enum ElectronType : int { kVariable = 1, kDataBlock = 2, kReference = 3 };

// What each builds depends on QX_FLAG, QX_FLAG2 and QX_FLAG3.
Value QX_NEWATOM(const Args& a);
Value QX_NEWSHELL(const Args& a);
Value QX_NEWSUBSHELL(const Args& a);
Value QX_NEWVAR(const Args& a);

}  // namespace fw
