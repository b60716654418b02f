// What the definition constructors of vetoes, channels, connections, matter and reactions share:
// the context flags, appending a record and the values a trace screen shows.
#pragma once

#include <cstddef>
#include <string>

#include "framework/state.h"
#include "platform/runtime/value.h"

namespace fw {

// The context flag holds the number n.
bool flagIs(Var flag, int n);
// The context flag holds a number below n.
bool flagBelow(Var flag, int n);

// Appends the record to the list variable and returns it as it now stands there (the last element);
// "Argument error" when the variable holds no list.
rt::Value appendRecord(Var list, rt::ListPtr record, const char* operation);

// Writes field `field` of the active server's current record of a kind (its id equals the counter
// field); nothing while the server has none.
void setCurrent(Var list, std::size_t idField, int counterField, std::size_t field, const rt::Value& v);

// A stored value as a trace screen shows it: a text as stored, a number as number text.
std::string traceValue(const rt::Value& v);

}  // namespace fw
