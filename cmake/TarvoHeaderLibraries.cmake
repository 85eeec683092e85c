# Header-only libraries from the build machine's Debian packages (libcli11-dev,
# nlohmann-json3-dev), for the native and the cross builds alike. Only each library's own
# header folder is made visible, through a link in the build tree: adding the host's
# /usr/include to a MinGW compile would bring in glibc headers that break it.

# tarvo_header_library(<target> <folder under /usr/include> <header inside it>)
function(tarvo_header_library target folder header)
  if(TARGET ${target})
    return()
  endif()
  find_path(${target}_ROOT ${folder}/${header}
    PATHS /usr/include /usr/local/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${target}_ROOT)
    message(FATAL_ERROR "${folder}/${header} not found: run scripts/setup")
  endif()
  set(include_dir ${CMAKE_BINARY_DIR}/header-libraries/${target})
  file(MAKE_DIRECTORY ${include_dir})
  if(NOT EXISTS ${include_dir}/${folder})
    file(CREATE_LINK ${${target}_ROOT}/${folder} ${include_dir}/${folder} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include_dir})
endfunction()
