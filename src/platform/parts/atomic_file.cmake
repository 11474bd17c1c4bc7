# Atomic, durable replacement of files users rely on (config.json, exports,
# clips), over the file-operations seam.
list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/atomic_file.cpp)
if(WIN32)
  list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/win32/atomic_file_win32.cpp)
else()
  list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/linux/atomic_file_posix.cpp)
endif()
