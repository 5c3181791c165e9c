# The decoders' libraries for the WebAssembly build, from the prefix
# SNOWSCENE_WEB_DEPS (tools/web/deps.sh makes it from Debian's source
# packages): static libraries under the names the native build finds them.
#
#   emcmake cmake -S . -B build-web -DSNOWSCENE_WEB_DEPS=/path/to/prefix
if(NOT SNOWSCENE_WEB_DEPS)
  message(FATAL_ERROR "SNOWSCENE_WEB_DEPS must name the prefix tools/web/deps.sh prints")
endif()
function(snowscene_web_library name)
  add_library(${name} STATIC IMPORTED GLOBAL)
  list(TRANSFORM ARGN PREPEND "${SNOWSCENE_WEB_DEPS}/lib/")
  list(POP_FRONT ARGN first)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${first}"
    INTERFACE_INCLUDE_DIRECTORIES "${SNOWSCENE_WEB_DEPS}/include" INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
snowscene_web_library(PNG::PNG libpng16.a libz.a)
snowscene_web_library(JPEG::JPEG libjpeg.a)
snowscene_web_library(PkgConfig::VORBISFILE libvorbisfile.a libvorbis.a libogg.a)

# WebAssembly's 128-bit SIMD, and SSE2's intrinsics on it: the compositor
# and the flake step take their SSE2 paths, exact integer arithmetic, the
# same pixels as the plain loops (chromium, Firefox and Safari have had it
# since 2021 to 2023).
add_compile_options(-msimd128 -msse2 -mbulk-memory)
add_link_options(-mbulk-memory)
