# Thread names, crash-dump suppression, fatal-fault routing, append-only files
# and the local time offset: what logging and the crash guards need.
if(WIN32)
  list(APPEND SV_PLATFORM_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/thread_name_win32.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/error_mode_win32.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/fatal_faults_win32.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/append_file_win32.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/local_time_win32.cpp)
else()
  list(APPEND SV_PLATFORM_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/thread_name_linux.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/error_mode_linux.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/fatal_faults_linux.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/append_file_posix.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/local_time_linux.cpp)
endif()
