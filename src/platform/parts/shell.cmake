# The core's place on the desktop: the tray icon, balloons, and the power,
# session and device notifications. On Linux: Xlib (XEmbed tray, Xft for the
# menu), GDBus (notifications, logind) and inotify; on Windows the hidden
# window with Shell_NotifyIconW.
if(WIN32)
  sv_library(sv_platform_shell
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shell_log.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/win32/hidden_window_win32.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/win32/tray_host_win32.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/win32/system_events_win32.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/win32/desktop_shell_win32.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/win32/console_win32.cpp
    PUBLIC sv_platform
    PRIVATE sv_log user32 gdi32 shell32 advapi32)
else()
  pkg_check_modules(SV_SHELL_LIBS REQUIRED IMPORTED_TARGET x11 xft gio-2.0 gio-unix-2.0 glib-2.0)
  sv_library(sv_platform_shell
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/linux/shell_loop.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/shell_log.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/linux/desktop_notifications.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/linux/tray_pixels_x11.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_popup_menu.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_tray_host.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/linux/linux_system_events.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/linux/desktop_shell_linux.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/linux/console_linux.cpp
    PUBLIC sv_platform PkgConfig::SV_SHELL_LIBS
    PRIVATE sv_log sv_platform_desktop)
endif()
