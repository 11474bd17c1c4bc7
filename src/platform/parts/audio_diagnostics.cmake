# Keeps the audio backends' console diagnostics quiet. On Linux this talks to
# ALSA (and JACK when present) directly, so it is a library of its own.
if(WIN32)
  sv_library(sv_platform_audio
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/win32/audio_diagnostics_win32.cpp
    PUBLIC sv_platform)
else()
  pkg_check_modules(SV_PLATFORM_ALSA REQUIRED IMPORTED_TARGET GLOBAL alsa)
  pkg_check_modules(SV_PLATFORM_JACK IMPORTED_TARGET GLOBAL jack)
  sv_library(sv_platform_audio
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/linux/audio_diagnostics_linux.cpp
    PUBLIC sv_platform
    PRIVATE PkgConfig::SV_PLATFORM_ALSA)
  if(SV_PLATFORM_JACK_FOUND)
    target_link_libraries(sv_platform_audio PRIVATE PkgConfig::SV_PLATFORM_JACK)
    target_compile_definitions(sv_platform_audio PRIVATE SORRELVOX_HAVE_JACK=1)
  endif()
endif()
