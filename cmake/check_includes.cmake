# Fails when a file of one library includes a header of a library it does not
# link. Run by the build (see sv_include_check in Sorrelvox.cmake) with
#   -DMANIFEST=<the libraries, their sources and what each may see>
#   -DSTAMP=<file touched when every include is allowed>
# Only quoted includes that name a file under src/ are judged; system and
# generated headers are not ours to place.
cmake_minimum_required(VERSION 3.25)
include(${MANIFEST})

# Who owns what: a library owns its sources and their same-named headers.
foreach(lib IN LISTS SV_CHECK_LIBRARIES)
  foreach(source IN LISTS SV_CHECK_${lib}_SOURCES)
    set("own${source}" ${lib})
    cmake_path(REPLACE_EXTENSION source LAST_ONLY .h OUTPUT_VARIABLE header)
    if(EXISTS ${header})
      set("own${header}" ${lib})
    endif()
  endforeach()
endforeach()

# Every other header belongs to the library of the nearest folder that has one.
file(GLOB_RECURSE headers ${SV_CHECK_SOURCE_ROOT}/*.h)
# Another platform's backend headers belong to no library of this build.
if(SV_CHECK_OTHER_PLATFORM)
  list(FILTER headers EXCLUDE REGEX "/src/platform/${SV_CHECK_OTHER_PLATFORM}/")
endif()
set(owned_headers)
foreach(header IN LISTS headers)
  if(NOT DEFINED "own${header}")
    cmake_path(GET header PARENT_PATH dir)
    while(NOT dir IN_LIST SV_CHECK_DIRS AND NOT dir STREQUAL SV_CHECK_SOURCE_ROOT)
      cmake_path(GET dir PARENT_PATH dir)
    endwhile()
    if(dir IN_LIST SV_CHECK_DIRS)
      set("own${header}" ${SV_CHECK_OWNER_${dir}})
    endif()
  endif()
  if(DEFINED "own${header}")
    list(APPEND owned_headers ${header})
  endif()
endforeach()

set(files ${owned_headers})
foreach(lib IN LISTS SV_CHECK_LIBRARIES)
  list(APPEND files ${SV_CHECK_${lib}_SOURCES})
endforeach()
list(REMOVE_DUPLICATES files)

set(faults "")
foreach(file IN LISTS files)
  set(lib ${own${file}})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    set(target ${SV_CHECK_SOURCE_ROOT}/${included})
    if(NOT DEFINED "own${target}")
      continue()
    endif()
    set(other ${own${target}})
    if(NOT other IN_LIST SV_CHECK_${lib}_VISIBLE)
      file(RELATIVE_PATH shown ${SV_CHECK_SOURCE_ROOT} ${file})
      string(APPEND faults
             "  src/${shown} (${lib}) includes \"${included}\" of ${other}, which ${lib} does not link\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the link order:\n${faults}"
                      "Link the library whose header is needed, or move the code.")
endif()
file(TOUCH ${STAMP})
