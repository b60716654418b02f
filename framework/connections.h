// Connections and channels at run time: selecting a connection, opening it to its targets,
// sending values and data, closing it, accepting or refusing a request, and the channels.
//
// The sends take one of three roads: servers of this process in memory (every VSL level but 2),
// message records in "QX2.DBF" (level 2), or the L3 client (level 2, once it is switched on).
#pragma once

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// Selects the first connection of any server whose address begins with the four names.
Value QX_SCC(const Args& a);
// The four sends.
Value QX_CCONNECT(const Args& a);
Value QX_CSV(const Args& a);
Value QX_CSD(const Args& a);
Value QX_CDISCONNECT(const Args& a);

// Called by a receive veto while a connection request is delivered.
Value QX_ACCCON(const Args& a);
Value QX_REFCON(const Args& a);
// True at VSL level 2; otherwise the active server's accepted flag.
Value QX_CONACC(const Args& a);

Value QX_RECVETO(const Args& a);
Value QX_SENVETO(const Args& a);
// The request being delivered: connection, data, value.
Value QX_RTCON(const Args& a);
Value QX_RTSD(const Args& a);
Value QX_RTSV(const Args& a);
Value QX_RVNAME(const Args& a);
// The sender's name, type and eigenvalue.
Value QX_GSSNAME(const Args& a);
Value QX_GSSTYPE(const Args& a);
Value QX_GSSEV(const Args& a);

// Channels.
Value QX_SICH(const Args& a);
Value QX_OPCH(const Args& a);
Value QX_CLOSECH(const Args& a);
Value QX_CLEARCH(const Args& a);

// Accepted and ignored.
Value QX_SIC(const Args& a);
Value QX_CBT(const Args& a);
Value QX_CET(const Args& a);
Value QX_CSIC(const Args& a);
Value QX_CSOC(const Args& a);
Value QX_CCPF(const Args& a);
Value QX_CCGF(const Args& a);
Value QX_GVDEC(const Args& a);

}  // namespace fw
