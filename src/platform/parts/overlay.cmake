# The interface's native window calls: the pill overlay and the window
# chrome. A library of its own, since its Linux backend pulls in GTK.
set(SV_OVERLAY_DIR ${CMAKE_CURRENT_SOURCE_DIR})
if(WIN32)
  set(SV_OVERLAY_SOURCES ${SV_OVERLAY_DIR}/win32/overlay_win32.cpp)
  set(SV_OVERLAY_LIBS user32 gdi32 dwmapi uxtheme)
else()
  pkg_check_modules(SV_OVERLAY_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 x11 xext)
  set(SV_OVERLAY_SOURCES ${SV_OVERLAY_DIR}/linux/overlay_x11.cpp)
  set(SV_OVERLAY_LIBS PkgConfig::SV_OVERLAY_GTK)
endif()

sv_library(sv_platform_overlay
  SOURCES ${SV_OVERLAY_SOURCES}
  PUBLIC sv_platform
  PRIVATE ${SV_OVERLAY_LIBS})
