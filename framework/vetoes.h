// Vetoes, channels and connection definitions: the records and their constructors and setters.
#pragma once

#include <cstddef>

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// Veto record.
constexpr std::size_t kVetoServer = 1, kVetoId = 2, kVetoName = 3, kVetoType = 4, kVetoCircuit = 5,
                      kVetoBranch = 6, kVetoResistance = 7;
// Channel record.
constexpr std::size_t kChannelServer = 1, kChannelId = 2, kChannelName = 3, kChannelType = 4, kChannelAtom = 5,
                      kChannelShell = 6, kChannelSubshell = 7;
// Connection record; QX_CONSET's setting n is field kConnSettings + n.
constexpr std::size_t kConnServer = 1, kConnId = 2, kConnName = 3, kConnType = 4, kConnInput = 5, kConnOutput = 6,
                      kConnSetting3 = 7, kConnSetting4 = 8, kConnAtom = 9, kConnShell = 10, kConnSubshell = 11,
                      kConnVariable = 12, kConnTargets = 13;
constexpr std::size_t kConnSettings = 4, kConnSettingCount = 8;

// While QX_FLAG3 is 3.
Value QX_NEWVETO(const Args& a);
Value QX_VTYPE(const Args& a);
Value QX_NEWCHANNEL(const Args& a);
Value QX_CHTYPE(const Args& a);
// While QX_FLAG3 is 4.
Value QX_NEWCONNECTION(const Args& a);
Value QX_CONTYPE(const Args& a);
Value QX_CONSET(const Args& a);
Value QX_CONSERVER(const Args& a);

// Field `field` of the active server's current channel := v; nothing while it has no channel.
void setCurrentChannel(std::size_t field, const Value& v);

}  // namespace fw
