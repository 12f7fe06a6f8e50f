# Includes name their folder from the top of the tree ("search/articlesearch.h").
# Every library links this root PUBLIC and so hands it on to whoever uses its
# headers; nothing else is on the include path for all.
add_library(zedora_root INTERFACE)
target_include_directories(zedora_root INTERFACE ${PROJECT_SOURCE_DIR})

# The configuration of the tests' private session buses: no service files of
# the machine, so an installed corvane-spoold is never activated in a test.
set(ZEDORA_TEST_BUS_CONFIG ${PROJECT_SOURCE_DIR}/tests/support/test-session.conf)
# Runs the command after it under a private session bus of its own.
set(ZEDORA_BUS_LAUNCHER dbus-run-session --config-file=${ZEDORA_TEST_BUS_CONFIG} --)

include(GoogleTest)

# Registers QtTest program `name` with CTest as one test; GUI pieces run
# offscreen. When `bus` is true it runs under a private session bus of its
# own, with the label "bus".
function(zedora_register_qtest name labels bus)
  set(launcher)
  if(bus)
    set(launcher ${ZEDORA_BUS_LAUNCHER})
    list(PREPEND labels bus)
  endif()
  add_test(NAME ${name} COMMAND ${launcher} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# Registers every case of GoogleTest program `name` as a test of its own, so
# that ctest spreads a long program over the cores. A case is named
# "<name>.<Suite>.<Case>": `ctest -R <name>` still selects the whole program.
# The cases are listed when the program is linked; a program that cannot list
# them fails the build and is deleted, and ctest then fails the cases it listed
# before (or <name>_NOT_BUILT, if none). GUI pieces run offscreen. When `bus` is true, the
# listing and each case run under a private session bus of their own (CMake
# 3.25 starts both through the target's CROSSCOMPILING_EMULATOR), with the
# label "bus".
function(zedora_register_gtest name labels bus)
  if(bus)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ZEDORA_BUS_LAUNCHER}")
    list(PREPEND labels bus)
  endif()
  # NO_PRETTY_VALUES: a parameterized case is named by its name only, not by a
  # dump of its parameter's bytes. A listing on a loaded machine or under a
  # sanitizer may take more than the default 5 s.
  gtest_discover_tests(${name} TEST_PREFIX ${name}. NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  # The labels are set on the listed cases afterwards: a value of PROPERTIES
  # above cannot be a list.
  if(labels)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${script} "if(${name}_TESTS)\n"
                         "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
                         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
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
# its cases run under a private session bus each. See zedora_register_gtest.
function(zedora_add_gtest name)
  cmake_parse_arguments(ARG "QT_MAIN;BUS" "" "LIBS;LABELS;PROGRAMS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_QT_MAIN)
    target_link_libraries(${name} PRIVATE zedora_root ${ARG_LIBS} qtgtestmain GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE zedora_root ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  zedora_test_programs(${name} ${ARG_PROGRAMS})
  zedora_register_gtest(${name} "${ARG_LABELS}" "${ARG_BUS}")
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
  zedora_register_qtest(${name} "${ARG_LABELS}" "${ARG_BUS}")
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
