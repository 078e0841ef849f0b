# SPDX-License-Identifier: GPL-3.0-or-later
# Each library exports only its own headers. They are linked into a folder of
# the library's own under the build tree, kept in their source paths
# ("settings/settingsstore.h"), and that folder is the library's one public
# include path. So a file sees the headers of its own library and of the
# libraries it links, and an include that points up a layer does not build.
#
#   carrowick_export_headers(<target> <header relative to the source root>...)
function(carrowick_export_headers target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(sources)
  foreach(header IN LISTS ARGN)
    set(source ${CMAKE_SOURCE_DIR}/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${target}: no header ${header}")
    endif()
    get_filename_component(folder ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${source} ${root}/${header} SYMBOLIC COPY_ON_ERROR)
    list(APPEND sources ${source})
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
    target_sources(${target} PRIVATE ${sources})
  endif()
endfunction()
