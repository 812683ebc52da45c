# SPDX-License-Identifier: MIT
# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# which Qt's std::thread and std::mutex use). Used for the Windows Qt that
# scripts/build-windows-qt makes and for Kavrel.exe itself; a change here
# changes that script's cache key, so the Qt is rebuilt with it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(KAVREL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVREL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVREL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVREL_MINGW_PREFIX}-windres)
set(CMAKE_AR ${KAVREL_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KAVREL_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

# The Windows Qt is given as CMAKE_PREFIX_PATH; as a root path too it stays
# findable with the ONLY modes below.
set(CMAKE_FIND_ROOT_PATH /usr/${KAVREL_MINGW_PREFIX})
if(CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
endif()
# Tools (moc, windres, wine) are the host's; libraries, headers and CMake
# packages only the target's, never the Linux ones beside them.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
