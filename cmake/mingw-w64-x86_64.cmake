# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix threads, for std::thread and
# std::mutex). QUORVEL_WINDOWS_QT names the Qt built for Windows by scripts/windows.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
if(DEFINED ENV{QUORVEL_WINDOWS_QT})
  set(QUORVEL_WINDOWS_QT "$ENV{QUORVEL_WINDOWS_QT}" CACHE PATH "Qt built for Windows")
endif()
if(QUORVEL_WINDOWS_QT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVEL_WINDOWS_QT})
  list(APPEND CMAKE_PREFIX_PATH ${QUORVEL_WINDOWS_QT})
endif()
if(DEFINED ENV{QUORVEL_WINDOWS_GTEST})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{QUORVEL_WINDOWS_GTEST})
  list(APPEND CMAKE_PREFIX_PATH $ENV{QUORVEL_WINDOWS_GTEST})
endif()
# Programs run at build time are the host's; libraries and headers are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
