# Runs the layers test's check of the sources on the tree given after "--", with the layers' rows
# given next, and fails unless it finds exactly the includes below: each climbs or reaches into a
# layer that its own may not include. The tree's other includes are of a layer below or their
# own, through a relative path or not, of the system, commented out, or of nothing.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../script_args.cmake)
qx_script_args(args)
list(GET args 0 tree)
list(GET args 1 table)

set(expected
  "framework/out.cpp includes \"../tests/helper.h\", which is tests/helper.h (no layer)"
  "platform/gui/gtk/reaches.cpp includes \"../../tables/tables.h\", which is platform/tables/tables.h (platform/tables)"
  "platform/gui/kit_to_module.cpp includes \"gtk/backend.h\", which is platform/gui/gtk/backend.h (platform/gui/gtk)"
  "platform/runtime/up.h includes \"../files/files.h\", which is platform/files/files.h (platform/files)"
  "platform/tables/climbs.cpp includes \"../../framework/state.h\", which is framework/state.h (framework)"
  "platform/tables/top.cpp includes \"framework/state.h\", which is framework/state.h (framework)")

include(${CMAKE_CURRENT_LIST_DIR}/../layer_includes.cmake)
file(STRINGS ${table} rows REGEX "^[^#]")
qx_layer_includes(${tree} "${rows}" found)
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found "${found}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "Found:\n  ${found}\nExpected:\n  ${expected}")
endif()
