# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows deliverables, run by the target package-windows (cmake -P):
# the stripped programs and the licence in a folder of their own, then that
# folder as a portable zip and as an NSIS installer, all in OUT_DIR.
#   -DBIN_DIR -DOUT_DIR -DSOURCE_DIR -DVERSION -DVERSION4 -DSTRIP -DMAKENSIS -DICON
cmake_minimum_required(VERSION 3.25)

set(name Carrowick-${VERSION})
set(stage ${OUT_DIR}/${name})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})

# The debug information stays in the build: a user's copy is a fifth of the size.
foreach(exe carrowick.exe zembrel.exe)
  file(COPY_FILE ${BIN_DIR}/${exe} ${stage}/${exe})
  execute_process(COMMAND ${STRIP} --strip-all ${stage}/${exe} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The licence with Windows line ends, so that Notepad of any age shows it.
file(READ ${SOURCE_DIR}/LICENSE licence)
string(REPLACE "\r\n" "\n" licence "${licence}")
string(REPLACE "\n" "\r\n" licence "${licence}")
file(WRITE ${stage}/LICENSE.txt "${licence}")

# The zip holds the folder: unpacked anywhere, the window finds its encoder beside it.
set(zip ${OUT_DIR}/${name}-windows-x64.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${name}
  WORKING_DIRECTORY ${OUT_DIR} COMMAND_ERROR_IS_FATAL ANY)

set(setup ${OUT_DIR}/${name}-windows-x64-setup.exe)
file(REMOVE ${setup})
execute_process(COMMAND ${MAKENSIS} -V2 -NOCD -DVERSION=${VERSION} -DVERSION4=${VERSION4}
    -DSTAGE=${stage} -DOUTFILE=${setup} -DICON=${ICON} ${CMAKE_CURRENT_LIST_DIR}/carrowick.nsi
  COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "package-windows: ${zip}")
message(STATUS "package-windows: ${setup}")
