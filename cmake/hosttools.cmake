# The host side of a cross build, made by a native build of this same
# project (WORKSDESK_HOST_SIDE) in <build>/host with the machine's own
# compiler:
#   mkdigest              runs at build time and writes each managerlogin.h
#   worksdesk             the Linux build, for the exchange of "data.txt"
#   wine_terminal_test,   Linux tests that drive the Windows programs under
#   exchange_test,        Wine (made when the host has GoogleTest)
#   wine_names_test
# It is built again (quickly, when nothing changed) on every build, so an
# edit to the tool's sources reaches the cross build.
include(ExternalProject)

set(SUITE_HOST_DIR ${CMAKE_BINARY_DIR}/host)
set(SUITE_MKDIGEST ${SUITE_HOST_DIR}/tools/mkdigest)
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${SUITE_HOST_DIR}
  CMAKE_ARGS -DWORKSDESK_HOST_SIDE=ON -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${SUITE_MKDIGEST}
  STEP_TARGETS build)
