// Shared tables and the message-table protocol: the poll of "QX2.DBF" for the active server,
// the accepted connection list, the server main resistance, and what the delivery of data and
// values shares between the shared-table and the memory transport.
#pragma once

#include <cstddef>
#include <string>

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// Fields of a message record in "QX2.DBF".
inline constexpr const char* kOpCode = "OP_CODE";
inline constexpr const char* kMsgR1 = "QX_R1";
inline constexpr const char* kMsgR2 = "QX_R2";
inline constexpr const char* kMsgR3 = "QX_R3";
inline constexpr const char* kMsgR4 = "QX_R4";
inline constexpr const char* kMsgR5 = "QX_R5";
inline constexpr const char* kMessageTable = "QX2.DBF";

// Request kinds (server field 25).
enum RequestKind : int { kConnectionRequest = 1, kDataRequest = 2, kValueRequest = 3 };

// One poll of the message table for the active server: at most one record examined.
Value QX_CVSER(const Args& a);
// True when the record number is in the active server's accepted connection list.
Value QX_VSL2ICA(const Args& a);
// Forgets that connection and marks its request record deleted.
Value QX_VSL2DFCA(const Args& a);
// Server main resistance := the address.
Value QX_SMSR(const Args& a);

// A veto record's resistance address: "Circuits\" + circuit + "\" + branch + "\" + resistance.
// "Argument error" for a name that is no text.
std::string vetoAddress(const Value& veto, const char* operation);
// The address of veto `pos` of QX_VETOS, read as the record's would be ("Bound error" where there
// is none).
std::string vetoAddressAt(std::size_t pos, const char* operation);

// Position in QX_VETOS of the last veto of the server at `server` whose name, case-blind and
// untrimmed, begins with `name`; 0 when none does.
std::size_t lastVetoBeginningWith(const Value& server, const std::string& name);

// Stores a data block in the active server: an electron "DATA_BLOCK" under the subshell of its
// input channel, or nothing when the server has no such channel.
void storeDataBlock(const Value& data);

}  // namespace fw
