# Cross-compiles the Windows x86 (shipping) build. 32-bit programs cannot run on the build
# machines, so this build is compiled and linked but its tests are not run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(TARVO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
