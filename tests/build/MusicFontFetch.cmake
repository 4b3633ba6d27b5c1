# The build's music-font step in scratch folders: without the package and without npm it
# warns and installs nothing; a package that fails its integrity hash is removed and not
# used; a font already in place is left as it is.
#   cmake -DSCRIPT=<FetchMusicFont.cmake> -DSCRATCH=<folder> -P MusicFontFetch.cmake
file(REMOVE_RECURSE "${SCRATCH}")
set(fonts "${SCRATCH}/share/fonts/bravura")
set(cache "${SCRATCH}/cache")
file(MAKE_DIRECTORY "${cache}")

function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -DFONT_DIR=${fonts} -DCACHE_DIR=${cache} -DNPM=npm-NOTFOUND -P ${SCRIPT}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(log "${out}${err}" PARENT_SCOPE)
endfunction()

run()
if(NOT rc EQUAL 0 OR EXISTS "${fonts}/bravura.otf" OR NOT log MATCHES "Bravura not installed.*is missing")
  message(FATAL_ERROR "no package: rc ${rc}, log: ${log}")
endif()

file(WRITE "${cache}/vexflow-fonts-bravura-1.0.2.tgz" "not the package")
run()
if(NOT rc EQUAL 0 OR EXISTS "${fonts}/bravura.otf" OR EXISTS "${cache}/vexflow-fonts-bravura-1.0.2.tgz"
   OR NOT log MATCHES "did not match its integrity hash")
  message(FATAL_ERROR "damaged package: rc ${rc}, log: ${log}")
endif()

file(WRITE "${fonts}/bravura.otf" "font")
file(WRITE "${fonts}/metadata.json" "{}")
run()
file(READ "${fonts}/bravura.otf" kept)
if(NOT rc EQUAL 0 OR NOT kept STREQUAL "font" OR log MATCHES "Bravura")
  message(FATAL_ERROR "font in place: rc ${rc}, log: ${log}")
endif()
