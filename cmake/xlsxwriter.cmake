# The workbook library (libxlsxwriter) as the target xlsxwriter_lib, for
# worksdesk-report's --xlsx:
#   Linux     Debian's libxlsxwriter-dev (it brings zlib)
#   Windows   the same release built from Debian's source package with the
#             MinGW-w64 toolchain against libz-mingw-w64-dev, kept in
#             <build>/xlsxwriter by cmake/xlsxwriter-windows.sh, which this
#             runs when the library is not there yet
if(TARGET xlsxwriter_lib)
  return()
endif()

if(WIN32)
  set(SUITE_XLSXWRITER_DIR ${CMAKE_BINARY_DIR}/xlsxwriter)
  if(NOT EXISTS ${SUITE_XLSXWRITER_DIR}/lib/libxlsxwriter.a)
    message(STATUS "Building libxlsxwriter for Windows in ${SUITE_XLSXWRITER_DIR}")
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/xlsxwriter-windows.sh ${CMAKE_BINARY_DIR}
                    RESULT_VARIABLE built)
    if(NOT built EQUAL 0)
      message(FATAL_ERROR "No libxlsxwriter for the Windows build: cmake/xlsxwriter-windows.sh failed "
                          "(it needs libz-mingw-w64-dev, and Debian's deb-src lines to fetch the source)")
    endif()
  endif()
  find_library(SUITE_MINGW_ZLIB NAMES libz.a z REQUIRED)
  add_library(xlsxwriter_lib STATIC IMPORTED GLOBAL)
  set_target_properties(xlsxwriter_lib PROPERTIES
    IMPORTED_LOCATION ${SUITE_XLSXWRITER_DIR}/lib/libxlsxwriter.a
    INTERFACE_INCLUDE_DIRECTORIES ${SUITE_XLSXWRITER_DIR}/include
    INTERFACE_LINK_LIBRARIES ${SUITE_MINGW_ZLIB})
else()
  find_path(SUITE_XLSXWRITER_INCLUDE xlsxwriter.h)
  find_library(SUITE_XLSXWRITER_LIBRARY xlsxwriter)
  if(NOT SUITE_XLSXWRITER_INCLUDE OR NOT SUITE_XLSXWRITER_LIBRARY)
    message(FATAL_ERROR "No libxlsxwriter: apt-get install libxlsxwriter-dev")
  endif()
  add_library(xlsxwriter_lib UNKNOWN IMPORTED GLOBAL)
  set_target_properties(xlsxwriter_lib PROPERTIES
    IMPORTED_LOCATION ${SUITE_XLSXWRITER_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${SUITE_XLSXWRITER_INCLUDE})
endif()
