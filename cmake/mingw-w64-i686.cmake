# Cross build of the 32-bit Windows console program with Debian's MinGW-w64
# (package g++-mingw-w64-i686); running it under Wine needs the 32-bit Wine:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#         -DSLATEWRIGHT_TESTS=OFF -DSLATEWRIGHT_BENCH=OFF
# (the tests need a GoogleTest built for the target, see CMAKE_FIND_ROOT_PATH in
# mingw-w64-common.cmake). Programs built this way run here through tools/run_under_wine.sh.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(SLATEWRIGHT_MINGW_TRIPLET i686-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
