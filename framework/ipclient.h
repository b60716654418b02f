// Access points and the IP client model: servers of other programs reached by socket address and
// port. The L3 client built by QX_IPCLI hands every such request to the server "TCPIP" as message
// records of the shared table; nothing in this program opens a socket.
#pragma once

#include <cstddef>

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// Access point record (element of QX_SAP).
constexpr std::size_t kSapServer = 1, kSapAddress = 2, kSapPort = 3;

Value QX_L3STARTUP(const Args& a);
// Builds the L3 client in the active server and runs its MAIN.
Value QX_IPCLI(const Args& a);
// Server name, socket address, socket port: appends an access point.
Value QX_DSAP(const Args& a);
// Server name: true, with its address and port copied into the object VSL3, when it has an
// access point.
Value QX_SSAP(const Args& a);
Value QX_STARTBIND(const Args& a);
Value QX_ENDBIND(const Args& a);
Value QX_L3CON(const Args& a);
Value QX_L3DIS(const Args& a);
Value QX_L3SD(const Args& a);
Value QX_L3SV(const Args& a);

// The L3 client's resistances, reached through their call texts.
Value KEBSLC1(const Args& a);   // CONNECT
Value KEBSLC2(const Args& a);   // SENDDATA
Value KEBSLC3(const Args& a);   // DATAARRIVAL
Value KEBSLC4(const Args& a);   // CLOSE
Value KEBSLC5(const Args& a);   // STARTUP
Value KEBSLC7(const Args& a);   // SENDVETO
Value KEBSLC8(const Args& a);   // NEW_CONNECTION
Value KEBSLC9(const Args& a);   // MAIN
Value KEBSLC10(const Args& a);  // LISTEN

}  // namespace fw
