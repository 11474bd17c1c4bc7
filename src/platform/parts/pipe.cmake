# The full-duplex pipe between the core and the interface: Unix-domain
# sockets on Linux, overlapped named pipes on Windows.
list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pipe.cpp)
if(WIN32)
  list(APPEND SV_PLATFORM_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/pipe_win32.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win32/pipe_endpoint_win32.cpp)
  list(APPEND SV_PLATFORM_LIBS advapi32 psapi)
else()
  list(APPEND SV_PLATFORM_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/pipe_linux.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/linux/pipe_endpoint_linux.cpp)
endif()
