// The kit's state array: the public list `_KITSTATE` of kStateSize elements, made by the kit's
// INIT. The elements that mean something, counted from 1: the error-log file and the error-log
// switch, which the Error system reads and sets, and the control registry, four parallel lists
// (type texts "WINDOW", "OBUTTON", "IMAGE", "FONT", "HOTKEY"; handles; parent handles; ids) that
// the Error system walks to release hot keys and fonts before the program ends.
#pragma once

#include <cstddef>

namespace gui {

inline constexpr const char* kStateName = "_KITSTATE";
inline constexpr std::size_t kStateSize = 139;
inline constexpr std::size_t kLogFileSlot = 1;
inline constexpr std::size_t kLogSwitchSlot = 2;
inline constexpr std::size_t kTypeList = 135;
inline constexpr std::size_t kHandleList = 137;
inline constexpr std::size_t kParentList = 138;
inline constexpr std::size_t kIdList = 139;

}  // namespace gui
