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
  set_property(GLOBAL APPEND PROPERTY SV_LIBRARIES ${name})
endfunction()

# The libraries a target may include headers of: itself, what it links, and
# what those export in turn (their PUBLIC links, not their PRIVATE ones).
function(sv_visible_libraries target out)
  get_property(known GLOBAL PROPERTY SV_LIBRARIES)
  set(seen ${target})
  get_property(pending TARGET ${target} PROPERTY LINK_LIBRARIES)
  list(LENGTH pending left)
  while(left GREATER 0)
    list(POP_FRONT pending dep)
    list(LENGTH pending left)
    if(dep IN_LIST seen OR NOT dep IN_LIST known)
      continue()
    endif()
    list(APPEND seen ${dep})
    get_property(exported TARGET ${dep} PROPERTY INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS exported)
      # A static library's PRIVATE links appear as $<LINK_ONLY:...>: linked,
      # but their headers are not visible to the user.
      if(NOT item MATCHES "^\\$<LINK_ONLY:")
        list(APPEND pending ${item})
        list(LENGTH pending left)
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The include check: every header belongs to one library, and a file of a
# library may include only headers of the libraries visible to it. A header
# belongs to the library that builds its same-named source; any other header
# belongs to its folder's library (set SV_HEADER_OWNER on a folder that
# defines several). Call once, after every library is defined.
function(sv_include_check)
  get_property(libraries GLOBAL PROPERTY SV_LIBRARIES)
  set(manifest "set(SV_CHECK_SOURCE_ROOT \"${PROJECT_SOURCE_DIR}/src\")\n")
  if(WIN32)
    string(APPEND manifest "set(SV_CHECK_OTHER_PLATFORM linux)\n")
  endif()
  set(all_sources)
  set(owner_dirs)
  foreach(lib IN LISTS libraries)
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(sources ${lib} SOURCES)
    set(absolute)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
      list(APPEND absolute ${source})
    endforeach()
    list(APPEND all_sources ${absolute})
    sv_visible_libraries(${lib} visible)
    string(APPEND manifest "list(APPEND SV_CHECK_LIBRARIES ${lib})\n"
                           "set(SV_CHECK_${lib}_SOURCES \"${absolute}\")\n"
                           "set(SV_CHECK_${lib}_VISIBLE \"${visible}\")\n")
    if(NOT dir IN_LIST owner_dirs)
      list(APPEND owner_dirs ${dir})
      set(first_of_${dir} ${lib})
    else()
      set(several_in_${dir} TRUE)
    endif()
  endforeach()
  foreach(dir IN LISTS owner_dirs)
    get_property(owner DIRECTORY ${dir} PROPERTY SV_HEADER_OWNER)
    if(NOT owner AND several_in_${dir})
      message(FATAL_ERROR "${dir} defines several libraries: set SV_HEADER_OWNER there")
    elseif(NOT owner)
      set(owner ${first_of_${dir}})
    endif()
    string(APPEND manifest "list(APPEND SV_CHECK_DIRS \"${dir}\")\n"
                           "set(\"SV_CHECK_OWNER_${dir}\" ${owner})\n")
  endforeach()
  # Rewritten only when it changes, so a reconfigure alone reruns nothing.
  set(manifest_file ${PROJECT_BINARY_DIR}/include_check/manifest.cmake)
  file(WRITE ${manifest_file}.new "${manifest}")
  configure_file(${manifest_file}.new ${manifest_file} COPYONLY)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.h)
  set(stamp ${PROJECT_BINARY_DIR}/include_check/passed.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${all_sources} ${headers} ${manifest_file}
            ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking that every library includes only what it links"
    VERBATIM)
  add_custom_target(sv_include_check ALL DEPENDS ${stamp})
  foreach(lib IN LISTS libraries)
    add_dependencies(${lib} sv_include_check)
  endforeach()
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
  # Every test links the common helpers and the in-memory log capture.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} sv_test_common sv_test_log GTest::gmock GTest::gtest_main
                                        Threads::Threads)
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
                                             ${PROJECT_SOURCE_DIR}/tests
                                             ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# sv_fuzz(<name> SOURCES ... [LIBS ...])
# One libFuzzer target, fuzz_<name>, built in the fuzz preset only. Its seed
# corpus is fuzz/corpus/<name>/ (committed, small). Call it from
# fuzz/CMakeLists.txt, before the list of targets is written: scripts/fuzz.sh
# builds and runs every target on that list.
function(sv_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  add_executable(${target} ${ARG_SOURCES})
  sv_warnings(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src
                                               ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} Threads::Threads)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY SV_FUZZ_TARGETS ${name})
endfunction()
