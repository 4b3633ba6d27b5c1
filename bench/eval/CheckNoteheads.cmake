# Runs cant-eval's noteheads stage on the clean engraved pages and fails when a figure of the
# summary line falls below its floor (the figures reached when they were last improved, less a
# hundredth for builds whose arithmetic differs).
# -DEVAL=cant-eval [-DONLY=lp-] -DARGS=--tracking -DFLOORS=recall:0.85;scope:0.92;precision:0.99;pitch:0.99;direction:0.99;bars:0.97
if(NOT ONLY)
  set(ONLY lp-)
endif()
execute_process(COMMAND ${EVAL} --only ${ONLY} --quiet ${ARGS}
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
string(REGEX MATCH "noteheads, all heads: [^\n]*" line "${report}")
message(STATUS "${line}")
if(NOT line MATCHES "recall ([0-9.]+), in scope ([0-9.]+), precision ([0-9.]+); pitch right ([0-9.]+), direction right ([0-9.]+) of [0-9]+ with a stem; bars in order [0-9]+ of [0-9]+ \\(([0-9.]+)\\)")
  message(FATAL_ERROR "no noteheads summary in the report (exit ${rc}): ${err}")
endif()
set(recall ${CMAKE_MATCH_1})
set(scope ${CMAKE_MATCH_2})
set(precision ${CMAKE_MATCH_3})
set(pitch ${CMAKE_MATCH_4})
set(direction ${CMAKE_MATCH_5})
set(bars ${CMAKE_MATCH_6})
foreach(floor IN LISTS FLOORS)
  string(REPLACE ":" ";" pair ${floor})
  list(GET pair 0 kind)
  list(GET pair 1 least)
  # Compare thousandths as integers.
  string(REPLACE "." "" got "${${kind}}")
  string(REPLACE "." "" want "${least}")
  math(EXPR got "${got}")
  string(LENGTH "${least}" len)
  if(len EQUAL 4)  # 0.85 -> 850
    math(EXPR want "${want} * 10")
  elseif(len EQUAL 3)
    math(EXPR want "${want} * 100")
  endif()
  if(got LESS want)
    message(FATAL_ERROR "noteheads ${kind}: ${${kind}}, the floor is ${least}")
  endif()
endforeach()
