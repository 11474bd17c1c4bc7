# Random UUIDs (clip file names): libuuid here, the RPC runtime on Windows.
if(WIN32)
  list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/win32/uuid_win32.cpp)
  list(APPEND SV_PLATFORM_LIBS rpcrt4)
else()
  pkg_check_modules(SV_UUID REQUIRED IMPORTED_TARGET GLOBAL uuid)
  list(APPEND SV_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/linux/uuid_linux.cpp)
  list(APPEND SV_PLATFORM_LIBS PkgConfig::SV_UUID)
endif()
