# The credential store: the Windows Credential Manager, or the Secret Service
# through libsecret on Linux. A library of its own, since libsecret pulls in
# GLib and D-Bus.
if(WIN32)
  sv_library(sv_platform_secrets
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/utf16le.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/win32/secret_store_credman.cpp
    PUBLIC sv_platform
    PRIVATE advapi32 sv_unicode)
else()
  pkg_check_modules(SV_PLATFORM_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  sv_library(sv_platform_secrets
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/utf16le.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/linux/secret_store_libsecret.cpp
    PUBLIC sv_platform
    PRIVATE PkgConfig::SV_PLATFORM_LIBSECRET sv_unicode)
endif()
