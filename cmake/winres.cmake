# The Windows resources of every delivered program: a manifest and the
# version information, compiled by windres from a .rc made for each program
# (packaging/windows/program.rc.in and program.manifest.in) and linked in.
#
# The manifest says:
#   asInvoker          the program runs with the rights of whoever starts it:
#                      no elevation prompt, no installer guess from its name,
#                      and no file virtualization, so a save into a folder
#                      the user may not write fails there and says so instead
#                      of landing in a hidden per-user copy
#   supportedOS        Windows 7, 8, 8.1 and 10/11: the system gives the
#                      program its own current behaviour, not a compatibility
#                      layer for older programs
#   longPathAware      on Windows 10 1607 and newer, with long paths enabled
#                      on the machine, the wide file calls take paths past
#                      MAX_PATH (260); elsewhere it is ignored
# It leaves out, on purpose:
#   activeCodePage     the programs speak GBK to the console through its code
#                      page (936, set for the session) and name files through
#                      the wide calls; a UTF-8 ANSI code page would change
#                      only the narrow C runtime calls, and only on Windows 10
#                      1903 and newer, so one build would behave two ways
#   dpiAware           the window is the console's own, drawn and scaled by
#                      the console host, never by the program
# The version information holds the package version (SUITE_VERSION, from
# cmake/package.cmake), the product, the file's name and a description, in
# Chinese (0804) and English (0409).

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" suite_res_version_ok "${SUITE_VERSION}")
if(NOT suite_res_version_ok)
  message(FATAL_ERROR "SUITE_VERSION must be MAJOR.MINOR.PATCH for the Windows version information: ${SUITE_VERSION}")
endif()
set(SUITE_RES_VERSION4 "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")
set(SUITE_RES_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")

# suite_windows_resources(TARGET ZH EN): gives the program TARGET its
# manifest and version information, with the description ZH (Chinese) and
# EN (English).
function(suite_windows_resources target zh en)
  set(dir ${CMAKE_BINARY_DIR}/winres)
  set(SUITE_RES_NAME ${target})
  set(SUITE_RES_ZH "${zh}")
  set(SUITE_RES_EN "${en}")
  set(SUITE_RES_MANIFEST ${dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${dir}/${target}.manifest @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/${target}.rc @ONLY)
  set(object ${dir}/${target}.res.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_RC_COMPILER} -c 65001 -O coff -i ${dir}/${target}.rc -o ${object}
    DEPENDS ${dir}/${target}.rc ${dir}/${target}.manifest
    COMMENT "Windows resources of ${target}.exe"
    VERBATIM)
  # The object is made here and linked by the program, which lives in
  # another directory: a target of this directory makes it first.
  add_custom_target(${target}-winres DEPENDS ${object})
  add_dependencies(${target} ${target}-winres)
  set_source_files_properties(${object} TARGET_DIRECTORY ${target} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${object})
endfunction()

#                       program            Chinese description                          English description
suite_windows_resources(worksdesk          "作品管理与评分（管理员、评委）"             "Contest works desk: works and grades (manager, judges)")
suite_windows_resources(worksdesk-import   "从电子表格导入作品登记（CSV 文件）"        "Registers a contest's works from a spreadsheet (CSV)")
suite_windows_resources(worksdesk-report   "评审结果：排名、评委进度，可另存 CSV 和网页" "Contest results: rankings, judge progress, CSV and a web page")
suite_windows_resources(worksdesk-records  "简化版：作品记录（仅管理员）"               "Smaller edition: works records (manager only)")
suite_windows_resources(worksdesk-macros   "简化版：作品记录（仅管理员）"               "Smaller edition: works records (manager only)")
suite_windows_resources(worksdesk-arrays   "最简版：最多十件作品"                       "Smallest edition: up to ten works")
suite_windows_resources(stulist-print      "学生名单：建立并打印"                       "Student list: build it and print it")
suite_windows_resources(stulist-find       "学生名单：按学号查找"                       "Student list: find a student by number")
suite_windows_resources(stulist-delete     "学生名单：按学号删除"                       "Student list: delete a student by number")
suite_windows_resources(stulist-insert     "学生名单：按学号插入"                       "Student list: insert a student by number")
suite_windows_resources(primecheck         "判断四个数是否为素数"                       "Which of four numbers are prime")
suite_windows_resources(shapegap           "判断圆与椭圆能否相交"                       "Whether a circle and an ellipse can meet")
suite_windows_resources(circlecalc         "计算圆的面积与周长"                         "A circle's area and circumference")
