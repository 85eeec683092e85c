# The one version of every Tarvo program is the project version in the top CMakeLists.txt.
# From it the build makes:
#   - tarvo_version.h (target tarvo_version): kTarvoVersion for the programs' own output;
#   - tarvo-version.txt in the build folder, which scripts/package names the archives after;
#   - on Windows, a version resource per executable (tarvo_add_version_resource).

set(TARVO_PRODUCT "ZEL USB Audio Device Tarvo")
set(TARVO_COMPANY "ZEL")
set(TARVO_COPYRIGHT "Copyright (C) 2026 ZEL")

set(TARVO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/res/tarvo_version.h.in
  ${TARVO_GENERATED_DIR}/tarvo_version.h @ONLY)
add_library(tarvo_version INTERFACE)
target_include_directories(tarvo_version INTERFACE ${TARVO_GENERATED_DIR})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tarvo-version.txt CONTENT "@PROJECT_VERSION@\n" @ONLY)

# The four numbers of the resource's binary version; parts the project version leaves out
# are 0 (3.0 is 3,0,0,0).
set(TARVO_VERSION_NUMBERS "")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND TARVO_VERSION_NUMBERS ${number})
endforeach()
string(REPLACE ";" "," TARVO_VERSION_NUMBERS "${TARVO_VERSION_NUMBERS}")

# tarvo_add_version_resource(<executable> <description>): links a version resource into the
# Windows executable: file and product version, product name, the description, the original
# file name and the copyright. Does nothing on other systems, so programs built for both can
# call it unconditionally.
function(tarvo_add_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(TARVO_VERSION_TARGET ${target})
  set(TARVO_VERSION_DESCRIPTION "${description}")
  set(TARVO_VERSION_FILE ${target}${CMAKE_EXECUTABLE_SUFFIX})
  set(rc ${TARVO_GENERATED_DIR}/version-${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/res/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
