# Cross build of the 64-bit Windows console program with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DSLATEWRIGHT_TESTS=OFF -DSLATEWRIGHT_BENCH=OFF
# (the tests need a GoogleTest built for the target, see CMAKE_FIND_ROOT_PATH in
# mingw-w64-common.cmake). Programs built this way run here through tools/run_under_wine.sh.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SLATEWRIGHT_MINGW_TRIPLET x86_64-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
