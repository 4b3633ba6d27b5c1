# Runs cant-eval's text stage on every committed page with text truth and fails when the
# characters or the words read right fall below their floors (percent).
# -DEVAL=cant-eval -DCHARS=90.0 -DWORDS=80.0
execute_process(COMMAND ${EVAL} --quiet --text-only
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
message(STATUS "${report}")
string(REGEX MATCH "text: [^\n]*" line "${report}")
if(NOT line MATCHES "characters ([0-9.]+)% right \\(([0-9]+) of ([0-9]+)[^;]*; words ([0-9.]+)% right")
  message(FATAL_ERROR "no text summary in the report (exit ${rc}): ${err}")
endif()
set(chars ${CMAKE_MATCH_1})
set(words ${CMAKE_MATCH_4})
if(chars LESS CHARS)
  message(FATAL_ERROR "text: characters ${chars}% right, the floor is ${CHARS}%")
endif()
if(words LESS WORDS)
  message(FATAL_ERROR "text: words ${words}% right, the floor is ${WORDS}%")
endif()
