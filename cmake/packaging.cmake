# The files that go with an installation besides the programs (manual pages,
# AppStream metadata, licences) and the Debian package:
#
#   tools/package-deb.sh       writes dist/snowscene_<version>_amd64.deb
#
# which is cpack's DEB generator on a build. The package installs under /usr:
#
#   /usr/lib/snowscene/               the programs and their assets
#   /usr/games/snowscene, .../snowscene-record
#                                     relative links into /usr/lib/snowscene/
#                                     (section games: Debian puts games' commands
#                                     in /usr/games, lintian insists)
#   /usr/share/applications/, /usr/share/icons/hicolor/128x128/apps/,
#   /usr/share/metainfo/, /usr/share/man/man6/*.6.gz,
#   /usr/share/doc/snowscene/copyright, changelog.gz
#   /usr/libexec/xscreensaver/snowscene
#                                     a relative link to the program: XScreenSaver's
#                                     hack, which it runs with --root
#   /usr/share/xscreensaver/config/snowscene.xml
#                                     its settings in XScreenSaver's settings
#                                     dialog (frames a second, sound)
#
# Its Depends line comes from the stripped binaries through dpkg-shlibdeps.

include(GNUInstallDirs)

# Installed directories are 0755 whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(SNOWSCENE_APPSTREAM_ID invalid.snowscene.snowscene)
set(_pkg_dir "${CMAKE_BINARY_DIR}/packaging")

# gzip -9n: the manual pages and the changelog compressed the way Debian
# wants them, with no name or time stamp inside, so the same input gives the
# same bytes.
function(snowscene_gzip in out)
  get_filename_component(name "${out}" NAME_WE)
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E copy "${in}" "${out}.tmp"
    COMMAND gzip -9n -c "${out}.tmp" > "${out}"
    COMMAND ${CMAKE_COMMAND} -E remove "${out}.tmp"
    DEPENDS "${in}")
endfunction()

set(_gz_outputs)
foreach(page snowscene snowscene-record)
  configure_file("${CMAKE_SOURCE_DIR}/packaging/${page}.6.in" "${_pkg_dir}/${page}.6" @ONLY)
  snowscene_gzip("${_pkg_dir}/${page}.6" "${_pkg_dir}/${page}.6.gz")
  list(APPEND _gz_outputs "${_pkg_dir}/${page}.6.gz")
endforeach()
snowscene_gzip("${CMAKE_SOURCE_DIR}/packaging/changelog" "${_pkg_dir}/changelog.gz")
list(APPEND _gz_outputs "${_pkg_dir}/changelog.gz")
add_custom_target(snowscene_packaging_files ALL DEPENDS ${_gz_outputs})

install(FILES "${_pkg_dir}/snowscene.6.gz" "${_pkg_dir}/snowscene-record.6.gz"
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES packaging/snowscene.metainfo.xml DESTINATION share/metainfo
  RENAME ${SNOWSCENE_APPSTREAM_ID}.metainfo.xml)
install(FILES packaging/copyright DESTINATION share/doc/snowscene)

# Only in the Debian package: its commands in games/, and the Debian
# changelog (a package whose version has no Debian revision keeps it as
# changelog.gz).
snowscene_install_links(games COMPONENT debian EXCLUDE_FROM_ALL)
# XScreenSaver's hack and its settings: XScreenSaver looks for hacks in
# /usr/libexec/xscreensaver and for their settings in its config folder.
install(CODE [[
  set(_hacks "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/libexec/xscreensaver")
  file(MAKE_DIRECTORY "${_hacks}")
  file(REMOVE "${_hacks}/snowscene")
  file(CREATE_LINK "../../lib/snowscene/snowscene" "${_hacks}/snowscene" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_hacks}/snowscene")
]] COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES packaging/snowscene.xml DESTINATION share/xscreensaver/config COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES "${_pkg_dir}/changelog.gz" DESTINATION share/doc/snowscene
  COMPONENT debian EXCLUDE_FROM_ALL)

# ---- cpack -G DEB --------------------------------------------------------------
set(SNOWSCENE_DEB_MAINTAINER "snowscene developers <snowscene@packages.invalid>"
  CACHE STRING "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME snowscene)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the snowscene developers")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/deb")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 1)

# One package of the "program" and "debian" components (not "links").
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program debian)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SNOWSCENE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# snowscene-record --video runs it; nothing else needs it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
# SDL draws the window's decorations under Wayland compositors that leave
# them to the program through libdecor, which without a plugin complains on
# every start.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libdecor-0-plugin-1-cairo)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"full-screen snowfall over a winter village, with a piano
snowscene switches the screen to 1024 x 768 and shows a winter village at
night over which snow falls. The flakes drift and swing sideways, settle on
the roofs, branches, fences and the ground, build up on each other and paint
themselves into the picture, while a piano arrangement of \"Silent night\"
plays in a loop. Escape ends it.

snowscene-record runs the same scene without a display and writes the
frame, the snowy picture and the flakes as files, also every K-th frame for
a video, or with ffmpeg installed a video with the tune in one go.")

include(CPack)
