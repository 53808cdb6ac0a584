# Shared by both Windows toolchains: the POSIX-thread variant of mingw-w64, a fully
# static runtime so that Wine (and a host) needs no compiler DLLs beside ours.
set(CMAKE_C_COMPILER ${TARVO_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVO_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVO_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TARVO_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
