# Makes the GBK locale zh_CN.GBK in the folder OUT with localedef (cmake -P).
# localedef may end with status 1 over warnings about the character map
# and still make the locale; whether it did is seen by its LC_CTYPE file,
# and the tests that need it say why they skip when there is none.
file(REMOVE_RECURSE ${OUT}/zh_CN.GBK)
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${LOCALEDEF} -f GBK -i zh_CN ${OUT}/zh_CN.GBK
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT EXISTS ${OUT}/zh_CN.GBK/LC_CTYPE)
  message(WARNING "localedef could not make zh_CN.GBK (status ${status}): ${said}")
endif()
