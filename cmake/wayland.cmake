# The Wayland presenter (platform/wayland/): its rules, which need no
# library, and the presenter on libwayland-client, whose protocol code
# wayland-scanner makes at build time from Debian's wayland-protocols (and
# the layer shell's XML, which that package does not have, from
# platform/wayland/protocols/).
add_library(snowscene_wayland_rules STATIC platform/wayland/rules.cpp)
target_link_libraries(snowscene_wayland_rules PUBLIC snowscene_display_plan)

pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client wayland-cursor xkbcommon)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_get_variable(_wl_protocols wayland-protocols pkgdatadir)
pkg_check_modules(WAYLAND_SCANNER REQUIRED wayland-scanner)
pkg_get_variable(_wl_scanner wayland-scanner wayland_scanner)

set(_wl_out ${PROJECT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${_wl_out})
set(_wl_sources)
foreach(xml IN ITEMS
    ${_wl_protocols}/stable/xdg-shell/xdg-shell.xml
    ${_wl_protocols}/stable/viewporter/viewporter.xml
    ${_wl_protocols}/staging/fractional-scale/fractional-scale-v1.xml
    ${PROJECT_SOURCE_DIR}/platform/wayland/protocols/wlr-layer-shell-unstable-v1.xml)
  get_filename_component(_name ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${_wl_out}/${_name}-client-protocol.h ${_wl_out}/${_name}-protocol.c
    COMMAND ${_wl_scanner} client-header ${xml} ${_wl_out}/${_name}-client-protocol.h
    COMMAND ${_wl_scanner} private-code ${xml} ${_wl_out}/${_name}-protocol.c
    DEPENDS ${xml} VERBATIM)
  list(APPEND _wl_sources ${_wl_out}/${_name}-client-protocol.h ${_wl_out}/${_name}-protocol.c)
endforeach()
set_source_files_properties(${_wl_sources} PROPERTIES LANGUAGE C)

enable_language(C)
add_library(snowscene_wayland STATIC platform/wayland/presenter.cpp ${_wl_sources})
target_include_directories(snowscene_wayland PRIVATE ${_wl_out})
target_link_libraries(snowscene_wayland PUBLIC snowscene_software snowscene_wayland_rules PkgConfig::WAYLAND)
