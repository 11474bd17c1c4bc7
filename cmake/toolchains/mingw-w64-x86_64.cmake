# Cross-compiles for 64-bit Windows with Debian's mingw-w64 GCC (posix
# threads, so std::thread and std::mutex work) and links everything
# statically, so that the executables import system DLLs only.
#
# The third-party libraries come from one prefix built by scripts/win-deps.sh:
# -DSORRELVOX_WIN64_DEPS=<prefix>, or the environment variable of that name,
# or else the prefix the script names for this tree. Executables run through
# Wine, via the wrapper next to this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SV_MINGW_TRIPLE}-windres)

# try_compile projects read this file again without the cache: the prefix
# travels through the environment to them.
if(NOT SORRELVOX_WIN64_DEPS AND DEFINED ENV{SORRELVOX_WIN64_DEPS})
  set(SORRELVOX_WIN64_DEPS "$ENV{SORRELVOX_WIN64_DEPS}")
endif()
if(NOT SORRELVOX_WIN64_DEPS)
  execute_process(
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../../scripts/win-deps.sh --prefix
    OUTPUT_VARIABLE SORRELVOX_WIN64_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(SORRELVOX_WIN64_DEPS)
  set(ENV{SORRELVOX_WIN64_DEPS} "${SORRELVOX_WIN64_DEPS}")
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SORRELVOX_WIN64_DEPS)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${SV_MINGW_TRIPLE} ${SORRELVOX_WIN64_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cross prefix only, never the host's .pc files.
if(SORRELVOX_WIN64_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${SORRELVOX_WIN64_DEPS}/lib/pkgconfig:${SORRELVOX_WIN64_DEPS}/share/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${SV_MINGW_TRIPLE}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

# No libgcc, libstdc++ or winpthread DLL beside the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
