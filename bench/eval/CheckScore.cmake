# Runs cant-eval on every committed page and fails when the score stage's summary falls below
# its floors: pages with their stave count right (when STAVES is given), systems with their
# staves right, and systems whose bar count is exact.
# -DEVAL=cant-eval [-DARGS=--tracking] [-DSTAVES=62] -DSYSTEMS=57 -DBARS=115
execute_process(COMMAND ${EVAL} --quiet ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
string(REGEX MATCH "score: [^\n]*" line "${report}")
message(STATUS "${line}")
if(NOT line MATCHES "systems and staves per system right on ([0-9]+) of [0-9]+; bars per system exact on ([0-9]+) of ([0-9]+) systems")
  message(FATAL_ERROR "no score summary in the report (exit ${rc}): ${err}")
endif()
set(systems ${CMAKE_MATCH_1})
set(bars ${CMAKE_MATCH_2})
if(DEFINED STAVES)
  if(NOT line MATCHES "stave count right on ([0-9]+) of [0-9]+")
    message(FATAL_ERROR "no stave count in the score summary: ${line}")
  endif()
  if(CMAKE_MATCH_1 LESS STAVES)
    message(FATAL_ERROR "score: stave count right on ${CMAKE_MATCH_1} pages, the floor is ${STAVES}")
  endif()
endif()
if(systems LESS SYSTEMS)
  message(FATAL_ERROR "score: systems and staves per system right on ${systems} pages, the floor is ${SYSTEMS}")
endif()
if(bars LESS BARS)
  message(FATAL_ERROR "score: bars per system exact on ${bars} systems, the floor is ${BARS}")
endif()
