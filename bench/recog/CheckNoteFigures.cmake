# Recognises the corpus pages whose truth has an exact measure map, each on its own as the
# program would, and scores them note by note with cant-eval (pitches from the recognised
# clefs and keys). Fails when a figure falls by more than one item per page below the floor
# recorded when the figure was last improved.
# -DTOOL=cant-recognize -DEVAL=cant-eval -DPAGES=a.tif;b.tif -DOUT=dir
# -DFLOORS=noteheads:278;notes:244;rests:5;bars:125 [-DONLY=part of the pages' names, corpus/ unless given]
if(NOT ONLY)
  set(ONLY corpus/)
endif()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
list(LENGTH PAGES count)
foreach(page IN LISTS PAGES)
  get_filename_component(name ${page} NAME_WE)
  execute_process(COMMAND ${TOOL} ${page} --json ${OUT}/${name}.json RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: exit ${rc}: ${err}")
  endif()
endforeach()
execute_process(COMMAND ${EVAL} --only ${ONLY} --results ${OUT} --quiet
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE err)
message(STATUS "${report}")
foreach(floor IN LISTS FLOORS)
  string(REPLACE ":" ";" pair ${floor})
  list(GET pair 0 kind)
  list(GET pair 1 least)
  if(NOT report MATCHES "  ${kind} +truth +([0-9]+), found +([0-9]+), matched +([0-9]+)")
    message(FATAL_ERROR "no ${kind} figure in the report")
  endif()
  set(matched ${CMAKE_MATCH_3})
  math(EXPR limit "${least} - ${count}")
  if(matched LESS limit)
    message(FATAL_ERROR "${kind}: ${matched} matched, the floor is ${least} (less one per page: ${limit})")
  endif()
endforeach()
