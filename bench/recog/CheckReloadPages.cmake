# Recognises each page once with cant-recognize, saves the score, reads the saved file back
# through the program's loader and compares the JSON of the score the job assembled with that
# of the score read back: they must agree on every page (onsets, durations, pitches, bars).
# -DTOOL=cant-recognize -DPAGES=a.tif;b.tif -DOUT=dir
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(differ "")
set(count 0)
foreach(page IN LISTS PAGES)
  # Pages of different folders may share a name.
  get_filename_component(name ${page} NAME_WLE)
  get_filename_component(folder ${page} DIRECTORY)
  get_filename_component(folder ${folder} NAME)
  set(base ${OUT}/${folder}-${name})
  execute_process(COMMAND ${TOOL} ${page} -o ${base}.ruz --json ${base}.json --reload-json ${base}.reloaded.json
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${folder}/${name}: exit ${rc}: ${err}")
  endif()
  file(READ ${base}.json direct)
  file(READ ${base}.reloaded.json reloaded)
  if(NOT direct STREQUAL reloaded)
    list(APPEND differ "${folder}/${name}")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no pages given")
endif()
if(differ)
  list(LENGTH differ n)
  list(JOIN differ "\n  " names)
  message(FATAL_ERROR "${n} of ${count} pages: the score read back from the saved file differs from the one "
    "saved (compare ${OUT}/FOLDER-PAGE.json with FOLDER-PAGE.reloaded.json):\n  ${names}")
endif()
message(STATUS "${count} pages: the scores read back agree with those saved")
