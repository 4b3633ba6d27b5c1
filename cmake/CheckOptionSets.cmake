# cmake -DSOURCE=<tree> -DSCRATCH=<dir> [-DGENERATOR=Ninja] -P CheckOptionSets.cmake
# Configures the tree once per set of build options and fails on the first that does not.
if(NOT GENERATOR)
  set(GENERATOR Ninja)
endif()
foreach(tests ON OFF)
  foreach(bench ON OFF)
    set(dir ${SCRATCH}/tests-${tests}-bench-${bench})
    file(REMOVE_RECURSE ${dir})
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -G ${GENERATOR}
        -DCMAKE_BUILD_TYPE=Release -DCANTORELLE_PCH=OFF
        -DCANTORELLE_BUILD_TESTS=${tests} -DCANTORELLE_BUILD_BENCH=${bench}
        -DCANTORELLE_BUILD_TRAINING=${bench}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "tests=${tests} bench=${bench} does not configure:\n${out}\n${err}")
    endif()
    message(STATUS "tests=${tests} bench=${bench}: configures")
    file(REMOVE_RECURSE ${dir})
  endforeach()
endforeach()
