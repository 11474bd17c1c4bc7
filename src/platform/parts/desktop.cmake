# The desktop seams: clipboard, focus and target facts, synthetic input, the
# accessibility reader, and the record of the program's own input.
set(SV_DESKTOP_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(SV_DESKTOP_SOURCES ${SV_DESKTOP_DIR}/own_input.cpp)
set(SV_DESKTOP_LIBS)
sv_library(sv_platform_desktop SOURCES ${SV_DESKTOP_SOURCES} PUBLIC sv_platform ${SV_DESKTOP_LIBS})
