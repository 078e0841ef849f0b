# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file includes a path that leaves its own folder:
#   cmake -DROOT=<source root> -DFOLDERS=<folder;folder...> -P check_includes.cmake
# A quoted include is looked up beside the including file before the include
# paths, so "../app/mainservices.h" would reach a layer above past the
# libraries' exported headers. Every include must name a header by its path
# from an exported root ("settings/settingsstore.h") or beside the file, never
# with a ".." part or as an absolute path.
if(NOT ROOT OR NOT FOLDERS)
  message(FATAL_ERROR "usage: cmake -DROOT=<dir> -DFOLDERS=<folders> -P check_includes.cmake")
endif()
set(faults "")
set(files 0)
foreach(folder IN LISTS FOLDERS)
  if(NOT IS_DIRECTORY ${ROOT}/${folder})
    message(FATAL_ERROR "no folder ${folder} in ${ROOT}")
  endif()
  file(GLOB_RECURSE sources RELATIVE ${ROOT}
    ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    math(EXPR files "${files} + 1")
    file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"]")
        continue()
      endif()
      set(path ${CMAKE_MATCH_1})
      string(REPLACE "\\" "/" path "${path}")
      if(path MATCHES "(^|/)\\.\\.(/|$)" OR path MATCHES "^/" OR path MATCHES "^[A-Za-z]:")
        string(APPEND faults "  ${source}: #include ${path}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(files EQUAL 0)
  message(FATAL_ERROR "no source files under ${FOLDERS}")
endif()
if(faults)
  message(FATAL_ERROR "includes that leave their own folder (name the header by its "
    "path from the source root, as the library exports it):\n${faults}")
endif()
message(STATUS "${files} files: every include stays within its folder or names an exported header")
