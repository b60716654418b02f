// The firing loop of the active server and the run controls that steer it.
#pragma once

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// Fires the active server's circuits, pass after pass, until its shut-down flag is found set.
Value QX_FIREON(const Args& a);

Value QX_SHUTDOWN(const Args& a);
Value QX_RESTART(const Args& a);

// Firing modes: 1 down, 2 up, 3 down then up, 4.
Value QX_SDDOWN(const Args& a);
Value QX_SDUP(const Args& a);
Value QX_SDDU(const Args& a);
Value QX_SDUD(const Args& a);

// The with circuit and what is set through it.
Value QX_WCIRCUIT(const Args& a);
Value QX_EWCIRCUIT(const Args& a);
Value QX_SMRES(const Args& a);
Value QX_SMSON(const Args& a);
Value QX_SMSOFF(const Args& a);

// The with branch and what is set and read through it.
Value QX_WBRANCH(const Args& a);
Value QX_EWBRANCH(const Args& a);
Value QX_SSON(const Args& a);
Value QX_SSOFF(const Args& a);
Value QX_SPARALLEL(const Args& a);
Value QX_GBSS(const Args& a);
Value QX_GPARALLEL(const Args& a);

// What is firing: the names in system memory slots 20 to 22.
Value QX_GACIRCUIT(const Args& a);
Value QX_GABRANCH(const Args& a);
Value QX_GARES(const Args& a);

// Accepted and do nothing.
Value QX_MEFIREON(const Args& a);
Value QX_REPSTART(const Args& a);
Value QX_REPEND(const Args& a);

}  // namespace fw
