# Child processes (the interface launched by the core) and the display
# language of the signed-in user.
list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/display_language.cpp)
if(WIN32)
  list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/win32/process_win32.cpp
                                  ${CMAKE_CURRENT_SOURCE_DIR}/win32/display_language_win32.cpp)
else()
  list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/linux/process_posix.cpp
                                  ${CMAKE_CURRENT_SOURCE_DIR}/linux/display_language_linux.cpp)
endif()
