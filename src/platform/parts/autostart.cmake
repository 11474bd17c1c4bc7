# The running executable's path, and on Windows the per-user registry that
# holds the startup entry.
if(WIN32)
  list(APPEND SV_PLATFORM_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/executable_path_win32.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/user_registry_win32.cpp)
  list(APPEND SV_PLATFORM_LIBS advapi32)
else()
  list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/linux/executable_path_linux.cpp)
endif()
