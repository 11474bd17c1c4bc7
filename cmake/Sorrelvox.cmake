# Helpers shared by every subsystem's CMakeLists.txt.

# Warnings as errors for the project's own code only.
function(sv_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror
    -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough
    -Wno-missing-field-initializers)
endfunction()

# sv_library(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...])
# A static library rooted at src/, so includes read "core/machine/step.h".
function(sv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  sv_warnings(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src
                                            ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# sv_test(<name> SOURCES ... [LIBS ...] [LABEL label] [TIMEOUT s])
# One GoogleTest executable; each TEST becomes its own ctest entry. Tests
# find the tree through the compile-time SORRELVOX_SOURCE_DIR and
# SORRELVOX_BINARY_DIR, and set any environment they need in-process
# (list-valued ctest properties do not survive test discovery).
function(sv_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  sv_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src
                                             ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    SORRELVOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    SORRELVOX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} sv_test_common GTest::gmock GTest::gtest_main Threads::Threads)
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABEL)
    list(APPEND props LABELS ${ARG_LABEL})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# sv_bench(<name> SOURCES ... [LIBS ...])
function(sv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  sv_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src
                                             ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
