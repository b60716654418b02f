// Server types, networks and system events: what a server does when its firing loop starts
// (QX_SYSWORK), the nets servers join, and the system events programs fire (QX_SYSRUN).
#pragma once

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// System-event switch
Value QX_SYSON(const Args& a);
Value QX_SYSOFF(const Args& a);
Value QX_SYSSTATUS(const Args& a);

// System event entries and firing
Value QX_SYSADD(const Args& a);
Value QX_SYSDEL(const Args& a);
Value QX_SYSRUN(const Args& a);

// Nets
Value QX_GETNETNAME(const Args& a);
Value QX_GETNETTYPE(const Args& a);

// The active server
Value QX_SERTYPE(const Args& a);
Value QX_SERNAME(const Args& a);
Value QX_SEREIGEN(const Args& a);

Value QX_SNEWNET(const Args& a);
Value QX_SASER(const Args& a);

// Handler registration of the event servers
Value QX_SRDATA(const Args& a);
Value QX_SRCODE(const Args& a);
Value QX_SRVETO(const Args& a);

// Verdict of a running handler
Value QX_SFON(const Args& a);
Value QX_SFOFF(const Args& a);

// The per-type start, called once by the firing loop before its first pass; false ends the loop.
Value QX_SYSWORK(const Args& a);

// Network start procedures, taken by the next "NETWORK" server that starts.
Value QX_SETDS(const Args& a);
Value QX_SETCS(const Args& a);
Value QX_SETVS(const Args& a);
Value QX_SETSS(const Args& a);

}  // namespace fw
