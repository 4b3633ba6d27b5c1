# The program's saved score and cant-recognize's give the same JSON for each page: the same
# systems, bars, clefs, keys, times, notes and rests, so every figure of the evaluator's notes
# stage is the same for both.
# -DTOOL=cant-recognize -DPROGRAM=recognize-as-program -DPAGES=a.tif;b.tif -DOUT=dir
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(differ "")
foreach(page IN LISTS PAGES)
  get_filename_component(name ${page} NAME_WE)
  execute_process(COMMAND ${TOOL} ${page} -o ${OUT}/${name}.tool.ruz --reload-json ${OUT}/${name}.tool.json
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: cant-recognize exit ${rc}: ${err}")
  endif()
  execute_process(COMMAND ${PROGRAM} ${page} -o ${OUT}/${name}.program.ruz RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: recognize-as-program exit ${rc}: ${err}")
  endif()
  execute_process(COMMAND ${TOOL} ${page} --json-of ${OUT}/${name}.program.ruz --json ${OUT}/${name}.program.json
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the program's score cannot be read: ${err}")
  endif()
  file(READ ${OUT}/${name}.tool.json tool)
  file(READ ${OUT}/${name}.program.json program)
  if(NOT tool STREQUAL program)
    list(APPEND differ ${name})
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "the program's score differs from cant-recognize's on: ${differ}")
endif()
list(LENGTH PAGES count)
message(STATUS "${count} pages: the program's saved score equals cant-recognize's")
