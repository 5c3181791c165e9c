# Windows: the program is a GUI program (no console window) with its icon
# as a resource; the record tool stays a console program.

# SDL's pkg-config file renames main to SDL_main for its own WinMain; the
# program has a plain main, which the C runtime calls in a GUI program too.
get_target_property(_sdl_options PkgConfig::SDL2 INTERFACE_COMPILE_OPTIONS)
if(_sdl_options)
  list(REMOVE_ITEM _sdl_options "-Dmain=SDL_main")
  set_target_properties(PkgConfig::SDL2 PROPERTIES INTERFACE_COMPILE_OPTIONS "${_sdl_options}")
endif()
get_target_property(_sdl_libs PkgConfig::SDL2 INTERFACE_LINK_LIBRARIES)
if(_sdl_libs)
  list(FILTER _sdl_libs EXCLUDE REGEX "SDL2main")
  set_target_properties(PkgConfig::SDL2 PROPERTIES INTERFACE_LINK_LIBRARIES "${_sdl_libs}")
endif()

# The icon: assets/snowscene.png in an .ico, made at build time.
find_program(SNOWSCENE_ICOTOOL icotool REQUIRED)
set(_ico "${CMAKE_BINARY_DIR}/snowscene.ico")
add_custom_command(OUTPUT "${_ico}"
  COMMAND "${SNOWSCENE_ICOTOOL}" -c -o "${_ico}" "${CMAKE_SOURCE_DIR}/assets/snowscene.png"
  DEPENDS "${CMAKE_SOURCE_DIR}/assets/snowscene.png" VERBATIM)
file(WRITE "${CMAKE_BINARY_DIR}/snowscene.rc" "1 ICON \"snowscene.ico\"\n")
set_source_files_properties("${CMAKE_BINARY_DIR}/snowscene.rc" PROPERTIES OBJECT_DEPENDS "${_ico}")

target_sources(snowscene PRIVATE "${CMAKE_BINARY_DIR}/snowscene.rc")
set_target_properties(snowscene PROPERTIES WIN32_EXECUTABLE ON)

# The screensaver: the same program as snowscene.scr, which takes Windows'
# screensaver arguments, keeps its settings in the registry, and is listed
# by the Screen Saver settings under the name in its string 1.
configure_file("${CMAKE_SOURCE_DIR}/platform/windows/saver.rc" "${CMAKE_BINARY_DIR}/saver.rc" @ONLY)
set_source_files_properties("${CMAKE_BINARY_DIR}/saver.rc" PROPERTIES OBJECT_DEPENDS "${_ico}")
add_executable(snowscene-scr app/saver/main.cpp platform/windows/saver.cpp "${CMAKE_BINARY_DIR}/saver.rc")
target_link_libraries(snowscene-scr PRIVATE snowscene_desktop comdlg32)
set_target_properties(snowscene-scr PROPERTIES WIN32_EXECUTABLE ON OUTPUT_NAME snowscene SUFFIX ".scr")
