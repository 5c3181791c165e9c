# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the variant
# with POSIX threads (std::thread needs it).
#
#   cmake -S . -B build-windows \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-posix.cmake \
#     -DSNOWSCENE_WINDOWS_DEPS=/path/to/prefix
#
# SNOWSCENE_WINDOWS_DEPS (or the environment variable of that name) is the
# prefix holding SDL2, libjpeg-turbo, libpng, zlib, libogg and libvorbis
# built for Windows as static libraries (tools/windows/deps.sh makes it).
# Everything is linked statically: the programs need no DLL of their own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_mingw x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER ${_mingw}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${_mingw}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${_mingw}-windres REQUIRED)
find_program(CMAKE_AR ${_mingw}-gcc-ar-posix)
find_program(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix)

# The prefix reaches the compiler checks (which read this file again)
# through the environment.
if(SNOWSCENE_WINDOWS_DEPS)
  set(ENV{SNOWSCENE_WINDOWS_DEPS} "${SNOWSCENE_WINDOWS_DEPS}")
elseif(DEFINED ENV{SNOWSCENE_WINDOWS_DEPS})
  set(SNOWSCENE_WINDOWS_DEPS "$ENV{SNOWSCENE_WINDOWS_DEPS}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(SNOWSCENE_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${SNOWSCENE_WINDOWS_DEPS}")
  # pkg-config looks only at the Windows libraries, with what a static
  # link needs.
  set(ENV{PKG_CONFIG_LIBDIR} "${SNOWSCENE_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --static)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# No DLLs: the C and C++ runtimes and the threads library go into the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
