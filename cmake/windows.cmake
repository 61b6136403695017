# Cross-built for Windows: CTest (and the discovery of the GoogleTest cases at build time) runs the
# test programs under Wine, through a wrapper that finds the MinGW runtime and Qt's DLLs.
find_program(QUORVEL_WINE wine REQUIRED)

# The runtime DLLs lie beside the compiler's libraries: libstdc++ and libgcc in GCC's folder,
# libwinpthread in the MinGW-w64 one.
set(dll_dirs)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}")
    # GCC prints the bare name when the file is not in its library path.
    file(GLOB found /usr/${CMAKE_CXX_COMPILER_TARGET}/lib/${dll} /usr/x86_64-w64-mingw32/lib/${dll})
  endif()
  if(NOT found)
    message(FATAL_ERROR "${dll} not found for ${CMAKE_CXX_COMPILER}")
  endif()
  list(GET found 0 found)
  get_filename_component(dir "${found}" DIRECTORY)
  list(APPEND dll_dirs "${dir}")
endforeach()
get_filename_component(qt_bin "${Qt6_DIR}/../../../bin" ABSOLUTE)
list(APPEND dll_dirs "${qt_bin}")
list(REMOVE_DUPLICATES dll_dirs)

# WINEPATH separates folders with ';' and takes Unix paths as they are.
list(JOIN dll_dirs ";" QUORVEL_WINEPATH)
set(QUORVEL_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# For packaging/windows/pack.sh: where the DLLs that the programs name are looked up.
file(WRITE ${CMAKE_BINARY_DIR}/dll-dirs.txt "")
foreach(dir ${dll_dirs})
  file(APPEND ${CMAKE_BINARY_DIR}/dll-dirs.txt "${dir}\n")
endforeach()

# Listing a program's tests goes through Wine too, which takes longer than the 5 s the discovery
# allows by default on a loaded machine; a target's own timeout, when it gives one, still wins.
if(COMMAND gtest_discover_tests)
  function(gtest_discover_tests target)
    _gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 ${ARGN})
  endfunction()
endif()
