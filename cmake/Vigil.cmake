# Helpers shared by every folder of the tree.

# vigil_add_subdirs(): adds every direct sub-folder that has a CMakeLists.txt, so that
# folders owned by different people never need to edit one shared list.
function(vigil_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vigil_add_gtest(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [TIMEOUT s] [LABELS l] [SERIAL])
# A GoogleTest executable (linked with gtest_main) whose cases become ctest tests.
# Test executables live in build/test-bin so that build/bin stays a clean program folder.
function(vigil_add_gtest name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
  target_compile_definitions(${name} PRIVATE
    VIGIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VIGIL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VIGIL_PROGRAM_DIR="${VIGIL_PROGRAM_DIR}")
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_TYPES NO_PRETTY_VALUES PROPERTIES ${props})
endfunction()

# vigil_add_bench(name SOURCES ... LIBS ...): a Google Benchmark program in build/bench-bin,
# defined only with -DVIGIL_BENCH=ON and built only as part of the target `benchmarks` (make
# bench), so a tree configured for benchmarks builds and tests as any other.
function(vigil_add_bench name)
  if(NOT VIGIL_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
  add_dependencies(benchmarks ${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
  target_compile_definitions(${name} PRIVATE VIGIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# The fuzz tree (-DVIGIL_FUZZ=ON, clang, build-fuzz): every library is built with coverage and
# the sanitizers, so the parsers the fuzz targets reach through their libraries are seen by the
# fuzzer and a bad read inside them is reported, not only the fuzz target's own file. Undefined
# behaviour stops the target, as in the sanitizer build: a finding that only printed a line would
# let the run end clean. Only the target `fuzzers` (the fuzz programs and the libraries they
# link) is built there.
if(VIGIL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
endif()

# vigil_add_fuzzer(name SOURCES ... LIBS ...): a fuzz target. Every target has a seed corpus of a
# few small real inputs in "seeds/<name>" beside its first source.
# - In the fuzz tree (clang, -DVIGIL_FUZZ=ON, make fuzz) it is a libFuzzer program in
#   build-fuzz/fuzz-bin; build-fuzz/fuzz-seeds/<name> links to its seeds, which make fuzz reads
#   beside the working corpus (which alone receives new inputs).
# - In every other tree it is built with the ordinary compiler into test-bin, with a main that
#   replays its seeds (platform/fuzz/SeedReplayMain.cpp), and the ctest `<name>_seeds` runs that
#   replay: a target that no longer links, or fails on one of its seeds, fails the build or the
#   tests, not only a fuzz run nobody makes.
function(vigil_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  list(GET F_SOURCES 0 first)
  get_filename_component(first "${first}" ABSOLUTE)
  get_filename_component(folder "${first}" DIRECTORY)
  set(seeds "${folder}/seeds/${name}")
  if(NOT IS_DIRECTORY "${seeds}")
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus in ${seeds}")
  endif()
  if(NOT VIGIL_FUZZ)
    if(NOT TARGET vg_fuzz_seed_replay)
      add_library(vg_fuzz_seed_replay STATIC ${PROJECT_SOURCE_DIR}/platform/fuzz/SeedReplayMain.cpp)
    endif()
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS} vg_fuzz_seed_replay)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
    add_test(NAME ${name}_seeds COMMAND ${name} ${seeds})
    set_tests_properties(${name}_seeds PROPERTIES TIMEOUT 120 LABELS fuzz_seeds)
    return()
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-seeds)
  file(CREATE_LINK "${seeds}" ${CMAKE_BINARY_DIR}/fuzz-seeds/${name} SYMBOLIC)
  add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
  add_dependencies(fuzzers ${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
endfunction()

# vigil_add_dll(target OUTPUT_NAME "Name" [DIR subfolder] SOURCES ...): a shared library named
# exactly "<Name>.dll" in the program folder (or a sub-folder such as "Devices").
function(vigil_add_dll target)
  cmake_parse_arguments(D "" "OUTPUT_NAME;DIR" "SOURCES" ${ARGN})
  add_library(${target} SHARED ${D_SOURCES})
  set(out ${VIGIL_PROGRAM_DIR})
  if(D_DIR)
    set(out ${VIGIL_PROGRAM_DIR}/${D_DIR})
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME ${D_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${out} CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Acceptance journeys of one program: ctest entries `<prefix>_journey_<name>` (bare X server),
# `<prefix>_journey_<name>-wm` (under openbox), `<prefix>_journey_<name>-panel` (under icewm,
# whose taskbar keeps a strip of the screen) and `<prefix>_journey_<name>-fluxbox` (under fluxbox
# with its toolbar) for each journey of the script, label `journey`.
# The script gets the build tree, so a sanitizer build runs its own sanitized programs; there the
# programs are several times slower and the journeys get more time.
function(vigil_add_journeys prefix script)
  if(VIGIL_ASAN)
    set(timeout 400)
  else()
    set(timeout 150)
  endif()
  foreach(journey ${ARGN})
    foreach(suffix "" "-wm" "-panel" "-fluxbox")
      add_test(NAME ${prefix}_journey_${journey}${suffix}
        COMMAND /usr/bin/python3 ${script} ${journey}${suffix} ${CMAKE_BINARY_DIR})
      set_tests_properties(${prefix}_journey_${journey}${suffix} PROPERTIES TIMEOUT ${timeout} LABELS journey)
    endforeach()
  endforeach()
endfunction()
