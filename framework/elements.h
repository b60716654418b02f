// The element domain (positions in QX_VARS with a cursor), element lists and the stack of data blocks.
#pragma once

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// Getters of the current element and of the domain.
Value QX_EID(const Args& a);
Value QX_ENUM(const Args& a);
Value QX_ENAME(const Args& a);
Value QX_EVALUE(const Args& a);
Value QX_AEC(const Args& a);
// Cursor moves.
Value QX_GTFE(const Args& a);
Value QX_GTLE(const Args& a);
Value QX_GTNE(const Args& a);
Value QX_GTPE(const Args& a);

Value QX_SEVALUE(const Args& a);
Value QX_DAE(const Args& a);
Value QX_DAAE(const Args& a);

// Element lists: the name of the variable that holds the open one.
Value QX_OEL(const Args& a);
Value QX_CEL(const Args& a);
Value QX_AETL(const Args& a);
Value QX_DEFL(const Args& a);

Value QX_SETDOMAIN(const Args& a);
Value QX_CLOSEDOMAIN(const Args& a);

// Data blocks named "ANY_NAME" pushed at the end of the domain, taken from either end.
Value QX_PUSH(const Args& a);
Value QX_POP(const Args& a);
Value QX_FRONT(const Args& a);

// The domain's list as it stands in system memory; "Argument error" when the slot holds no list
// (and a new empty list, not installed, when the handler returns).
rt::ListPtr domainList(const char* operation);

}  // namespace fw
