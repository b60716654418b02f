# The run-time compiler, the run time's standard procedures and the script runner.
add_executable(compiler_test ${CMAKE_CURRENT_LIST_DIR}/compiler_test.cpp ${CMAKE_CURRENT_LIST_DIR}/compiler_stdlib_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/callreader_test.cpp)
target_link_libraries(compiler_test PRIVATE qx_runtime GTest::gtest_main)
gtest_discover_tests(compiler_test NO_PRETTY_VALUES)

add_executable(qxrun_test ${CMAKE_CURRENT_LIST_DIR}/qxrun_test.cpp)
target_link_libraries(qxrun_test PRIVATE GTest::gtest_main)
target_compile_definitions(qxrun_test PRIVATE QXRUN_PATH="$<TARGET_FILE:qxrun>" QX_GTK_PATH="$<TARGET_FILE:qx_gtk>"
  QXRUN_GTK_RUN="${CMAKE_CURRENT_LIST_DIR}/qxrun_gtk_run.sh")
add_dependencies(qxrun_test qxrun qx_gtk)
gtest_discover_tests(qxrun_test NO_PRETTY_VALUES)
