# What both MinGW-w64 toolchain files share; they set CMAKE_SYSTEM_PROCESSOR
# and SLATEWRIGHT_MINGW_TRIPLET, then include this.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model where it is installed: it is the one with a full
# <thread> and <mutex>, should the code ever need them.
find_program(SLATEWRIGHT_MINGW_CXX NAMES ${SLATEWRIGHT_MINGW_TRIPLET}-g++-posix ${SLATEWRIGHT_MINGW_TRIPLET}-g++ REQUIRED)
find_program(SLATEWRIGHT_MINGW_CC NAMES ${SLATEWRIGHT_MINGW_TRIPLET}-gcc-posix ${SLATEWRIGHT_MINGW_TRIPLET}-gcc)
find_program(SLATEWRIGHT_MINGW_RC NAMES ${SLATEWRIGHT_MINGW_TRIPLET}-windres REQUIRED)
set(CMAKE_CXX_COMPILER ${SLATEWRIGHT_MINGW_CXX})
if(SLATEWRIGHT_MINGW_CC)
  set(CMAKE_C_COMPILER ${SLATEWRIGHT_MINGW_CC})
endif()
set(CMAKE_RC_COMPILER ${SLATEWRIGHT_MINGW_RC})

# Appended to, so that -DCMAKE_FIND_ROOT_PATH=... can add a root holding
# libraries built for the target (GoogleTest, for one).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${SLATEWRIGHT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static, so that the .exe runs on its own, with no runtime DLLs
# copied beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets CTest and test discovery start the target's programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/run_under_wine.sh)
