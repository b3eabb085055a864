# Cross-compiling for Windows x64 with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Libraries are found only for the target: in mingw's own folder (zlib from libz-mingw-w64-dev)
# and in the folder where tools/fetch-static-deps.sh builds libzip and GoogleTest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VB_MINGW_TRIPLE x86_64-w64-mingw32)
# The compilers of the posix thread model: GCC's win32 model has no std::mutex or std::thread,
# which GoogleTest needs on Windows. Everything is linked statically (winpthread included), so
# the plug-in still needs no MinGW DLL.
set(CMAKE_C_COMPILER ${VB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VB_MINGW_TRIPLE}-windres)

get_filename_component(VB_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../.cache/static/windows" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/${VB_MINGW_TRIPLE} ${VB_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Inside each root the packages lie under lib/ and include/ directly.
set(CMAKE_PREFIX_PATH /)

# mingw-w64's zlib ships an import library beside the archive: take the archive, so nothing
# needs zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Test programs run under wine, found through binfmt or not: ctest starts them with it.
find_program(VB_WINE wine)
if(VB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VB_WINE})
endif()
