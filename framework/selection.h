// Selection and subshell loading: the selected address, resolving an address into ids, loading a
// subshell into variables and the element domain, writing it back, creating an element.
#pragma once

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

Value QX_SELECT(const Args& a);
Value QX_GAAN(const Args& a);
Value QX_GASN(const Args& a);
Value QX_GASSN(const Args& a);
Value QX_LOADSUBSHELL(const Args& a);
Value QX_UPLOADSUBSHELL(const Args& a);
Value QX_CNELE(const Args& a);

// Ids of an atom, shell and subshell; nothing where a level was not found.
struct Address {
  Value atom, shell, subshell;
};

// Compares a stored name with the one looked for; "Argument error" for a name that is no text.
using NameTest = bool (*)(const Value& stored, const Value& wanted, const char* operation);
// Both trimmed and case-blind, then the same text.
bool trimmedCaseBlindName(const Value& stored, const Value& wanted, const char* operation);
// Both case-blind, not trimmed; the stored name begins with the wanted one.
bool caseBlindPrefixName(const Value& stored, const Value& wanted, const char* operation);

// How an address is looked up: the name test of each level, whether only the active server's
// records count, and whether the atom's name is tested before its server (so that the atoms of
// every server reach the name test).
struct AddressLookup {
  NameTest atomTest, shellTest, subshellTest;
  bool activeServerOnly;
  bool atomNameFirst;
};
inline constexpr AddressLookup kLoadLookup{trimmedCaseBlindName, trimmedCaseBlindName, trimmedCaseBlindName, true,
                                           false};
inline constexpr AddressLookup kUploadLookup{caseBlindPrefixName, caseBlindPrefixName, caseBlindPrefixName, true,
                                             true};
inline constexpr AddressLookup kNewElementLookup{caseBlindPrefixName, caseBlindPrefixName, caseBlindPrefixName,
                                                 true, false};

// Each level takes the first record in list order that passes, below the ids found above it.
Address resolveAddress(const Value& atom, const Value& shell, const Value& subshell, const AddressLookup& how,
                       const char* operation);

// Ids are equal: two equal numbers, or nothing and nothing (an id that was not found).
bool sameId(const Value& a, const Value& b);
// The electron record lies in the subshell of those ids.
bool inSubshell(const Value& electron, const Address& at);

// A stored name that can name a variable: a letter or "_", then letters, digits and "_".
// Electrons of other names get no variable when loaded and are left alone when written back.
bool isVariableName(const Value& name);

}  // namespace fw
