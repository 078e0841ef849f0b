# SPDX-License-Identifier: GPL-3.0-or-later
# `make package`: a Debian package of what the install rules lay down, under
# /usr, its dependencies worked out from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME carrowick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Carrowick developers <carrowick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a pile of WAV recordings into MP3 files overnight")
set(CPACK_PACKAGE_DESCRIPTION
    "Carrowick lists WAV recordings and encodes them into MP3 files one after\n\
another with its own encoder, zembrel, built on the LAME library, and can\n\
power the computer off after the last file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://carrowick.example.org/)
# Qt reaches Wayland through a plugin that no binary links, so shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
include(CPack)
