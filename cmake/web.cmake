# The WebAssembly targets (emscripten), packed by tools/web/build.sh:
#
#   snowscene-web     the page's module: snowscene.js and snowscene.wasm,
#                     loaded by page.js (platform/web/page.js with the
#                     assets' names from assets/names.txt)
#   snowscene-record  the record tool for Node.js, reading and writing the
#                     real files (node --no-experimental-fetch: Node's own
#                     fetch confuses emscripten's loader)
#   snowscene-step-bench  the step and compose benchmark (bench/web_step.cpp)
#   snowscene-photo-bench the photo to scene benchmark (bench/web_photo.cpp)
#
# No threads: the page runs on the browser's one thread. No exceptions are
# thrown by our code; the module aborts on running out of memory.
set(_web_common_link -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sTOTAL_STACK=1MB)

add_executable(snowscene-web app/web/page.cpp platform/web/canvas.cpp)
target_link_libraries(snowscene-web PRIVATE snowscene_scene snowscene_offscreen snowscene_codecs)
set_target_properties(snowscene-web PROPERTIES OUTPUT_NAME snowscene SUFFIX .js)
target_link_options(snowscene-web PRIVATE ${_web_common_link}
  -sENVIRONMENT=web -sMODULARIZE=1 -sEXPORT_NAME=createSnowscene -sFILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=[FS,UTF8ToString]" -sINCOMING_MODULE_JS_API=[instantiateWasm,print,printErr])

set_target_properties(snowscene-record PROPERTIES SUFFIX .js)
target_link_options(snowscene-record PRIVATE ${_web_common_link} -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)

add_executable(snowscene-step-bench bench/web_step.cpp)
target_link_libraries(snowscene-step-bench PRIVATE snowscene_scene snowscene_offscreen snowscene_codecs)
set_target_properties(snowscene-step-bench PROPERTIES SUFFIX .js)
target_link_options(snowscene-step-bench PRIVATE ${_web_common_link} -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
add_executable(snowscene-photo-bench bench/web_photo.cpp)
target_link_libraries(snowscene-photo-bench PRIVATE snowscene_photo snowscene_codecs)
set_target_properties(snowscene-photo-bench PROPERTIES SUFFIX .js)
target_link_options(snowscene-photo-bench PRIVATE ${_web_common_link} -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
configure_file(platform/web/page.js "${PROJECT_BINARY_DIR}/page.js" @ONLY)
