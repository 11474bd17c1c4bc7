# The desktop seams: clipboard, focus and target facts, synthetic input, the
# accessibility reader, and the record of the program's own input. A library
# of its own, since its backends pull in the display and accessibility stacks.
set(SV_DESKTOP_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(SV_DESKTOP_SOURCES ${SV_DESKTOP_DIR}/own_input.cpp ${SV_DESKTOP_DIR}/desktop_log.cpp)
set(SV_DESKTOP_LIBS)

if(WIN32)
  include(${SV_DESKTOP_DIR}/win32/uia_interfaces.cmake)
  list(APPEND SV_DESKTOP_SOURCES
    ${SV_DESKTOP_DIR}/win32/clipboard_win32.cpp
    ${SV_DESKTOP_DIR}/win32/window_probe_win32.cpp
    ${SV_DESKTOP_DIR}/win32/input_win32.cpp
    ${SV_DESKTOP_DIR}/win32/input_hook_win32.cpp
    ${SV_DESKTOP_DIR}/win32/uia_reader_win32.cpp)
  list(APPEND SV_DESKTOP_LIBS sv_uia_identifiers user32 advapi32 ole32 oleaut32 uuid)
else()
  pkg_check_modules(SV_DESKTOP_X11 REQUIRED IMPORTED_TARGET x11 xtst xi xfixes xscrnsaver atspi-2 gobject-2.0 glib-2.0)
  list(APPEND SV_DESKTOP_SOURCES
    ${SV_DESKTOP_DIR}/linux/x11_connection.cpp
    ${SV_DESKTOP_DIR}/linux/x11_selection_server.cpp
    ${SV_DESKTOP_DIR}/linux/x11_clipboard.cpp
    ${SV_DESKTOP_DIR}/linux/x11_window_probe.cpp
    ${SV_DESKTOP_DIR}/linux/x11_keys.cpp
    ${SV_DESKTOP_DIR}/linux/x11_input.cpp
    ${SV_DESKTOP_DIR}/linux/x11_hook.cpp
    ${SV_DESKTOP_DIR}/linux/atspi_bridge.cpp
    ${SV_DESKTOP_DIR}/linux/atspi_document_access.cpp
    ${SV_DESKTOP_DIR}/linux/desktop_linux.cpp)
  list(APPEND SV_DESKTOP_LIBS PkgConfig::SV_DESKTOP_X11)
endif()

sv_library(sv_platform_desktop
  SOURCES ${SV_DESKTOP_SOURCES}
  PUBLIC sv_platform
  PRIVATE sv_log ${SV_DESKTOP_LIBS})
if(WIN32)
  # The generated headers come before mingw-w64's own, which they replace.
  target_include_directories(sv_platform_desktop SYSTEM BEFORE PRIVATE ${SV_UIA_INCLUDE})
  add_dependencies(sv_platform_desktop sv_uia_headers)
endif()
