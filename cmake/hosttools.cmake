# The host programs of a cross build, made by a native build of this same
# project (WORKSDESK_HOST_TOOLS_ONLY) in <build>/host with the machine's own
# compiler:
#   mkdigest              runs at build time and writes each managerlogin.h
#   wine_terminal_test    a Linux test that drives a Windows program under
#                         Wine on a pseudo-terminal (made when the host has
#                         GoogleTest)
# It is built again (quickly, when nothing changed) on every build, so an
# edit to the tool's sources reaches the cross build.
include(ExternalProject)

set(SUITE_HOST_DIR ${CMAKE_BINARY_DIR}/host)
set(SUITE_MKDIGEST ${SUITE_HOST_DIR}/tools/mkdigest)
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${SUITE_HOST_DIR}
  CMAKE_ARGS -DWORKSDESK_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${SUITE_MKDIGEST}
  STEP_TARGETS build)
