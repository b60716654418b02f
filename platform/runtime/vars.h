// Public and private variables. Names are case-blind (a to z folded only).
#pragma once

#include <string>

#include "platform/runtime/value.h"

namespace rt {

// Creates the public variable (nothing) unless it exists; either way returns its slot.
// A slot stays at its address to the end of the process.
Value& publicVar(const std::string& name);
// Creates or assigns a public variable.
void setPublic(const std::string& name, Value v);
// The public variable's slot, or nullptr.
Value* findPublic(const std::string& name);

// The variable a name means here: a private of an active procedure (innermost first), else a
// public; nullptr when none bears the name.
Value* findVar(const std::string& name);
bool varExists(const std::string& name);
// Reads the variable; "Variable does not exist" when none bears the name.
Value getVar(const std::string& name);
// Assigns the visible variable of that name, else creates a private of the innermost procedure
// (a public when no procedure is active).
void assignVar(const std::string& name, Value v);
// Declares a private variable of the innermost procedure (hiding any outer one of that name).
void declarePrivate(const std::string& name, Value v = {});
// Loading rule for names taken from stored data: an existing public, or private of an active
// procedure, receives the value; else a new public is made.
void loadVar(const std::string& name, Value v);

// Forgets every public variable (tests only).
void clearPublics();

}  // namespace rt
