# Includes name their folder from the top of the tree ("search/articlesearch.h").
# Every library links this root PUBLIC and so hands it on to whoever uses its
# headers; nothing else is on the include path for all.
add_library(zedora_root INTERFACE)
target_include_directories(zedora_root INTERFACE ${PROJECT_SOURCE_DIR})

# The configuration of the tests' private session buses: no service files of
# the machine, so an installed corvane-spoold is never activated in a test.
set(ZEDORA_TEST_BUS_CONFIG ${PROJECT_SOURCE_DIR}/tests/support/test-session.conf)

# Registers a test executable with CTest; GUI pieces run offscreen. When `bus`
# is true it runs under a private session bus of its own, with the label "bus".
function(zedora_register_test name labels bus)
  if(bus)
    zedora_add_bus_test(${name} COMMAND $<TARGET_FILE:${name}>)
    list(PREPEND labels bus)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# Gives test `name` the project's programs it starts: each is built before the
# test, and its path is the macro named after the target, upper case with '_'
# for '-' (corvane-spoold: CORVANE_SPOOLD).
function(zedora_test_programs name)
  foreach(program ${ARGN})
    string(TOUPPER "${program}" macro)
    string(REPLACE "-" "_" macro "${macro}")
    target_compile_definitions(${name} PRIVATE ${macro}="$<TARGET_FILE:${program}>")
    add_dependencies(${name} ${program})
  endforeach()
endfunction()

# zedora_add_gtest(NAME sources... LIBS libs... [LABELS labels...] [QT_MAIN]
#                  [PROGRAMS targets...] [BUS])
# Builds a GoogleTest executable and registers it with CTest. QT_MAIN: its
# main() makes a QCoreApplication first (tests/support/qtgtestmain.cpp), for
# tests that use QtDBus or QProcess. PROGRAMS: see zedora_test_programs. BUS:
# it runs under a private session bus.
function(zedora_add_gtest name)
  cmake_parse_arguments(ARG "QT_MAIN;BUS" "" "LIBS;LABELS;PROGRAMS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_QT_MAIN)
    target_link_libraries(${name} PRIVATE zedora_root ${ARG_LIBS} qtgtestmain GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE zedora_root ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  zedora_test_programs(${name} ${ARG_PROGRAMS})
  zedora_register_test(${name} "${ARG_LABELS}" "${ARG_BUS}")
endfunction()

# zedora_add_qtest(NAME sources... LIBS libs... [LABELS labels...]
#                  [PROGRAMS targets...] [BUS])
# Builds a QtTest executable and registers it with CTest. PROGRAMS: see
# zedora_test_programs. BUS: it runs under a private session bus.
function(zedora_add_qtest name)
  cmake_parse_arguments(ARG "BUS" "" "LIBS;LABELS;PROGRAMS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE zedora_root ${ARG_LIBS} Qt6::Test)
  zedora_test_programs(${name} ${ARG_PROGRAMS})
  zedora_register_test(${name} "${ARG_LABELS}" "${ARG_BUS}")
endfunction()

# zedora_add_bus_test(NAME COMMAND cmd...)
# Runs a test under its own private session bus.
function(zedora_add_bus_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND dbus-run-session --config-file=${ZEDORA_TEST_BUS_CONFIG} --
           ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS bus)
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in name order.
macro(zedora_add_subfolders)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child ${_children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
