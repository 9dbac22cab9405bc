# Installing and packaging the twelve programs (make package):
#   Linux     cmake --install puts them in <prefix>/bin, the README in
#             <prefix>/share/doc/worksdesk; cpack makes a .deb of the same
#   Windows   the .exe files and a short read-me (Chinese and English, UTF-8
#             with a BOM so that Notepad shows it) side by side in a zip,
#             ready to unpack and double-click
# Packages land in <build>/packages. Installing takes what is built (make
# package builds the programs first), so a Windows zip needs no test built.
set(SUITE_VERSION 1.0.0)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

if(WIN32)
  install(TARGETS ${SUITE_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt DESTINATION . RENAME README.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME worksdesk-${SUITE_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(GNUInstallDirs)
  install(TARGETS ${SUITE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/worksdesk)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SUITE_PACKAGE_MAINTAINER}")
  # The C and C++ libraries the programs link: found by dpkg-shlibdeps
  # (dpkg-dev) where it is installed, named by hand otherwise.
  find_program(SUITE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(SUITE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
endif()

set(CPACK_PACKAGE_NAME worksdesk)
set(CPACK_PACKAGE_VERSION ${SUITE_VERSION})
set(CPACK_PACKAGE_VENDOR "${SUITE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Contest works desk and eleven companion console programs (GBK Chinese)")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
