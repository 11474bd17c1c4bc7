# Running a helper program with its output captured (the scheduler tool).
if(WIN32)
  list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/win32/command_runner_win32.cpp)
else()
  list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/linux/command_runner_posix.cpp)
endif()
