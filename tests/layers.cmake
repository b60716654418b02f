# Two checks that no layer includes a layer above it.
# - The build's: preprocesses, with the include paths that a layer's library is built with, one
#   line that includes a header of that layer (which must be found) and one for each header of
#   the layers above it (which must not be).
# - The sources': every include of every layer's sources, relative ones resolved against the
#   including file, names a file of a layer it may include (layer_includes.cmake).
# Arguments after "--": the compiler, a file of lines "library|include paths|own header|headers
# above", the include paths and headers separated by ",", a folder to work in, the top of the
# tree, and a file of lines "layer folder|folders it may include".
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/script_args.cmake)
qx_script_args(args)
list(GET args 0 compiler)
list(GET args 1 table)
list(GET args 2 work)
list(GET args 3 root)
list(GET args 4 include_table)
file(MAKE_DIRECTORY ${work})

# Whether `header` is found with those include paths.
function(found header paths result)
  set(flags)
  foreach(p IN LISTS paths)
    list(APPEND flags "-I${p}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${header}" stem)
  file(WRITE ${work}/${stem}.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${compiler} -std=c++20 -E ${flags} ${work}/${stem}.cpp
                  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(bad)
file(STRINGS ${table} rows)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 library)
  list(GET fields 1 paths)
  list(GET fields 2 own)
  list(GET fields 3 above)
  string(REPLACE "," ";" paths "${paths}")
  string(REPLACE "," ";" above "${above}")
  found(${own} "${paths}" seen)
  if(NOT seen)
    list(APPEND bad "${library} does not find its own ${own}")
  endif()
  foreach(header IN LISTS above)
    found(${header} "${paths}" seen)
    if(seen)
      list(APPEND bad "${library} sees ${header}, of a layer above it")
    endif()
  endforeach()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/layer_includes.cmake)
file(STRINGS ${include_table} include_rows REGEX "^[^#]")
qx_layer_includes(${root} "${include_rows}" climbing)
foreach(line IN LISTS climbing)
  list(APPEND bad "${line}, of a layer it may not include")
endforeach()

if(bad)
  string(REPLACE ";" "\n  " bad "${bad}")
  message(FATAL_ERROR "Layers not kept apart:\n  ${bad}")
endif()
