// Classes and objects of the active server: classes, objects, member paths, the with object, and
// the splitting of attribute and method addresses into the names they declare. Each procedure is
// public; calling one from C++ pushes the same frame as calling it by name.
#pragma once

#include "platform/runtime/value.h"

namespace fw {

// Class name, mother class name (may be left out), attribute address, method address: appends a
// class record and creates its class object.
rt::Value QX_NCLASS(const rt::Args& a);
// Object name (may be left out), class name: appends an object record, runs its INIT (or, for a
// class object, CLASSINIT) method and returns the object reference {"OBJECT", id}.
rt::Value QX_NOBJECT(const rt::Args& a);
rt::Value QX_WITHOBJ(const rt::Args& a);
rt::Value QX_EWITHOBJECT(const rt::Args& a);
rt::Value QX_DELCLASS(const rt::Args& a);
rt::Value QX_DELOBJECT(const rt::Args& a);
// Member path: reads an attribute or calls a method.
rt::Value QX_OOP2(const rt::Args& a);
// Member path, value: assigns an attribute.
rt::Value QX_OOP1(const rt::Args& a);
// Text, separator (left out: "."): the list of its parts.
rt::Value QX_HOOP1(const rt::Args& a);
// Attribute address "atom:shell:subshell": the names of that subshell's variables.
rt::Value QX_HOOP2(const rt::Args& a);
// Method address "circuit\branch": the names of that branch's resistances.
rt::Value QX_HOOP3(const rt::Args& a);
// True while a method called through a member path runs.
rt::Value QX_CASMETHOD(const rt::Args& a);

}  // namespace fw
