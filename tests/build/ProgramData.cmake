# Every build step that writes into the program's data folder is a step of the program target's
# own build: building `cantorelle` alone (as scripts/run does) must give a program with every
# file it reads at run time (templates, text styles, drum styles, dictionaries, chord library,
# guide, icons, music font). Compiler lines that merely name the folder are left out.
#   cmake -DNINJA=... -DBUILD=<build tree> -DSHARE=<data folder> -P ProgramData.cmake
foreach(var NINJA BUILD SHARE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(data_steps target out)
  execute_process(COMMAND ${NINJA} -C ${BUILD} -t commands ${target}
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ninja -t commands ${target} failed: ${err}")
  endif()
  # One list entry per command line; brackets and semicolons in commands kept out of list syntax.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(steps "")
  foreach(line IN LISTS lines)
    string(FIND "${line}" "${SHARE}" at)
    if(at EQUAL -1)
      continue()
    endif()
    # A compile line (a define naming the folder) writes nothing there.
    if(line MATCHES " -c ")
      continue()
    endif()
    list(APPEND steps "${line}")
  endforeach()
  set(${out} "${steps}" PARENT_SCOPE)
endfunction()

data_steps(all every)
data_steps(bin/cantorelle program)
list(LENGTH every count)
if(count EQUAL 0)
  message(FATAL_ERROR "no build step writes into ${SHARE}: the check reads the wrong build tree")
endif()
set(missing "")
foreach(step IN LISTS every)
  list(FIND program "${step}" at)
  if(at EQUAL -1)
    string(APPEND missing "\n  ${step}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "steps that write into the data folder but are not built with `cantorelle`:${missing}")
endif()
message(STATUS "${count} data steps, all built with cantorelle")
