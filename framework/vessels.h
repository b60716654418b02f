// Vessels: named lists of atom names, and the one open vessel's atom list and cursor.
#pragma once

#include <cstddef>

#include "platform/runtime/value.h"

namespace fw {

using rt::Args;
using rt::Value;

// Vessel record.
constexpr std::size_t kVesselServer = 1, kVesselId = 2, kVesselName = 3;

// A vessel record or a reaction item of type 1, by the context flags.
Value QX_NEWVESSEL(const Args& a);
Value QX_OVESSEL(const Args& a);
Value QX_CVESSEL(const Args& a);

// The open vessel's atom names.
Value QX_GTFAA(const Args& a);
Value QX_GTLAA(const Args& a);
Value QX_GTNAA(const Args& a);
Value QX_GTPAA(const Args& a);
Value QX_ANAME(const Args& a);
Value QX_AACOUNT(const Args& a);
// Makes the name under the cursor, trimmed, the selected atom.
Value QX_SAA(const Args& a);

}  // namespace fw
