# Registers a test executable with CTest; GUI pieces run offscreen.
function(zedora_register_test name labels)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# zedora_add_gtest(NAME sources... LIBS libs... [LABELS labels...])
# Builds a GoogleTest executable and registers it with CTest.
function(zedora_add_gtest name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  zedora_register_test(${name} "${ARG_LABELS}")
endfunction()

# zedora_add_qtest(NAME sources... LIBS libs... [LABELS labels...])
# Builds a QtTest executable and registers it with CTest.
function(zedora_add_qtest name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  zedora_register_test(${name} "${ARG_LABELS}")
endfunction()

# zedora_add_bus_test(NAME COMMAND cmd...)
# Runs a test under its own private session bus.
function(zedora_add_bus_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND dbus-run-session -- ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS bus)
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in name order.
macro(zedora_add_subfolders)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child})
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
