# Shared build helpers. Every folder under src/ declares its library with
# cant_add_library; every folder under tests/ its test program with cant_add_test.

add_library(cant_options INTERFACE)
target_compile_options(cant_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers>)
target_compile_definitions(cant_options INTERFACE QT_NO_KEYWORDS)
# The checkout's folders reach the code through a generated header, not through compiler
# flags: a flag naming this folder would make every object miss the compiler cache in
# another checkout.
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildPaths.h.in ${CMAKE_BINARY_DIR}/generated/BuildPaths.h @ONLY)
if(NOT CANTORELLE_SANITIZE AND NOT CANTORELLE_LIBFUZZER AND CANTORELLE_SANITIZE_LIBS)
  set(CANT_SOME_LIBS_SANITIZED ON)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildConfig.h.in ${CMAKE_BINARY_DIR}/generated/BuildConfig.h)
target_include_directories(cant_options INTERFACE ${CMAKE_BINARY_DIR}/generated)
if(CANTORELLE_LIBFUZZER)
  # Every library gives the fuzzer its coverage; the fuzz targets add the fuzzer's main.
  target_compile_options(cant_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(cant_options INTERFACE -fsanitize=address,undefined)
elseif(CANTORELLE_SANITIZE)
  target_compile_options(cant_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(cant_options INTERFACE -fsanitize=address,undefined)
elseif(CANTORELLE_SANITIZE_LIBS)
  set(CANT_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(cant_options INTERFACE -fsanitize=address,undefined)
endif()

# Environment of every test: headless Qt, the build tree's data folder, sanitizer options.
set(CANT_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "CANTORELLE_DATA_DIR=${CANTORELLE_BUILD_SHARE_DIR}"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# CANT_ONLY (a ;-list of folders such as "app;image") limits the build to those folders,
# for working on one subsystem while others are half-written.
set(CANT_ONLY "" CACHE STRING "Build only these source/test folders (empty: all)")
function(cant_wanted dir out)
  if(CANT_ONLY STREQUAL "" OR dir IN_LIST CANT_ONLY)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# cant_add_library(<name> SOURCES ... [PUBLIC libs...] [PRIVATE libs...] [PCH headers...])
function(cant_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC;PRIVATE;PCH" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC cant_options ${A_PUBLIC} PRIVATE ${A_PRIVATE})
  if(CANT_SANITIZE_FLAGS AND name IN_LIST CANTORELLE_SANITIZE_LIBS)
    target_compile_options(${name} PRIVATE ${CANT_SANITIZE_FLAGS})
  endif()
  if(CANTORELLE_PCH AND A_PCH)
    target_precompile_headers(${name} PRIVATE ${A_PCH})
  endif()
endfunction()

# Compiles a target's C++ sources CANTORELLE_UNITY_BATCH at a time, in their listed order,
# each batch one translation unit. CMake's own unity build names the sources by absolute
# path inside the batch files, so a clone in another folder would miss the compiler cache
# on every batch; these batch files include them by paths relative to the batch file.
# Sources marked SKIP_UNITY_BUILD_INCLUSION, or with compile flags of their own, are compiled
# alone.
function(cant_batch_sources name)
  get_target_property(sources ${name} SOURCES)
  get_target_property(bin ${name} BINARY_DIR)
  set(dir "${bin}/${name}_batches")
  set(batches "")
  set(batch "")
  set(count 0)
  foreach(src IN LISTS sources)
    get_filename_component(ext "${src}" LAST_EXT)
    get_source_file_property(skip "${src}" SKIP_UNITY_BUILD_INCLUSION)
    # A source with flags of its own is compiled alone, as CMake's unity build does.
    foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(own "${src}" ${property})
      if(own)
        set(skip ON)
      endif()
    endforeach()
    if(NOT ext MATCHES "^\\.(cpp|cc|cxx)$" OR skip)
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH rel "${dir}" "${abs}")
    string(APPEND batch "#include \"${rel}\"\n")
    set_source_files_properties("${src}" PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    if(count EQUAL CANTORELLE_UNITY_BATCH)
      list(APPEND batches "${batch}")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    list(APPEND batches "${batch}")
  endif()
  set(index 0)
  foreach(batch IN LISTS batches)
    set(file "${dir}/batch_${index}.cpp")
    file(CONFIGURE OUTPUT "${file}" CONTENT "// Made by CMake: sources of ${name} compiled as one.\n${batch}")
    target_sources(${name} PRIVATE "${file}")
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# One ctest entry per test (instead of batches of a suite's tests) for tracking down a test
# that depends on the ones run before it in its process.
option(CANTORELLE_CTEST_EACH "One ctest entry per test" OFF)

# cant_add_test(<name> SOURCES ... LIBS ... [LABELS unit|integration|gui|slow] [QT_APP] [TIMEOUT s])
# QT_APP gives the test program a QApplication on the offscreen platform.
function(cant_add_test name)
  cmake_parse_arguments(A "QT_APP" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  if(CANTORELLE_TEST_FLAGS)
    separate_arguments(test_flags UNIX_COMMAND "${CANTORELLE_TEST_FLAGS}")
    target_compile_options(${name} PRIVATE ${test_flags})
  endif()
  if(CANTORELLE_UNITY_TESTS)
    # At the end of the folder, when every source's properties are set (a deferred call's
    # arguments are read when it runs: the name is written into it here).
    cmake_language(EVAL CODE "cmake_language(DEFER CALL cant_batch_sources [[${name}]])")
  endif()
  if(A_QT_APP)
    target_link_libraries(${name} PRIVATE cant_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE cant_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} cant_test_support GTest::gtest GTest::gmock)
  if(CANTORELLE_CTEST_EACH)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
                 ENVIRONMENT "${CANT_TEST_ENV}")
    return()
  endif()
  # Batches of a suite's tests per process (cmake/BatchTests.cmake). Programs that open
  # windows keep a process per test: a worker job or window one test leaves behind still
  # runs into the next.
  set(batch 16)
  if("gui" IN_LIST A_LABELS OR "slow" IN_LIST A_LABELS)
    set(batch 1)
  endif()
  string(REPLACE ";" "\\;" labels "${A_LABELS}")
  string(REPLACE ";" "\\;" env "${CANT_TEST_ENV}")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_batches.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(CANT_EXE \"$<TARGET_FILE:${name}>\")
set(CANT_LIST \"${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.txt\")
set(CANT_BATCH ${batch})
set(CANT_LABELS \"${labels}\")
set(CANT_TIMEOUT ${A_TIMEOUT})
set(CANT_ENV \"${env}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/BatchTests.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# cant_add_fuzz(<name> SOURCES ... LIBS ... [CORPUS dir] [SEEDS file ...] [RUNS n])
# A fuzz target defines LLVMFuzzerTestOneInput. With CANTORELLE_LIBFUZZER (clang) it is a
# libFuzzer program; otherwise it links our small mutation driver, and ctest runs it for a
# bounded number of inputs over its seed corpus. SEEDS are single files seeded besides the
# corpus folder (libFuzzer takes them through -seed_inputs, as it reads only folders whole).
function(cant_add_fuzz name)
  cmake_parse_arguments(A "" "CORPUS;RUNS" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(CANT_SANITIZE_FLAGS)
    target_compile_options(${name} PRIVATE ${CANT_SANITIZE_FLAGS})
  endif()
  if(CANTORELLE_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set(args -runs=${A_RUNS} -max_total_time=60)
  else()
    target_link_libraries(${name} PRIVATE cant_fuzz_driver)
    set(args --runs ${A_RUNS})
  endif()
  if(A_SEEDS AND CANTORELLE_LIBFUZZER)
    list(JOIN A_SEEDS "," seeds)
    list(APPEND args -seed_inputs=${seeds})
  elseif(A_SEEDS)
    list(APPEND args ${A_SEEDS})
  endif()
  if(A_CORPUS)
    list(APPEND args ${A_CORPUS})
  endif()
  add_test(NAME fuzz.${name} COMMAND ${name} ${args})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300 ENVIRONMENT "${CANT_TEST_ENV}")
endfunction()

# cant_add_bench(<name> SOURCES ... LIBS ...)
function(cant_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt and whose name
# passes CANT_ONLY (bench/, tests/fuzz/ and training/ are organised this way).
macro(cant_add_wanted_subfolders)
  file(GLOB _cant_subs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_cant_dir IN LISTS _cant_subs)
    get_filename_component(_cant_leaf ${_cant_dir} NAME)
    cant_wanted(${_cant_leaf} _cant_wanted)
    if(_cant_wanted AND IS_DIRECTORY ${_cant_dir} AND EXISTS ${_cant_dir}/CMakeLists.txt)
      add_subdirectory(${_cant_dir})
    endif()
  endforeach()
endmacro()
