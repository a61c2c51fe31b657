# Helpers shared by every folder's tests.
#
# handset_add_gtest(NAME SOURCES ... LIBS ... [LABELS ...])
#   A GoogleTest program registered with ctest. Label a program "threaded" when it
#   starts threads: the ThreadSanitizer build runs only those.
#
# handset_add_fuzzer(NAME SOURCES ... LIBS ... CORPUS dir)
#   SOURCES define LLVMFuzzerTestOneInput. Always builds NAME_replay, which feeds
#   every file of CORPUS to the entry point and is run by ctest; with
#   HANDSET_BUILD_FUZZERS on a clang build, also builds the libFuzzer program NAME and
#   the target NAME_run, which fuzzes for HANDSET_FUZZ_SECONDS starting from CORPUS and
#   fails on a crash. New inputs go to runs/NAME/new and crashing ones to
#   runs/NAME/ in the build tree; CORPUS itself is only read.

set(HANDSET_FUZZ_SECONDS 30 CACHE STRING "How long each NAME_run target fuzzes")

function(handset_add_gtest name)
  if(NOT HANDSET_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

function(handset_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(HANDSET_BUILD_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_corpus COMMAND ${name}_replay ${F_CORPUS})
  endif()
  if(HANDSET_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set(work ${CMAKE_BINARY_DIR}/runs/${name})
    add_custom_target(${name}_run
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}/new
      COMMAND ${name} -max_total_time=${HANDSET_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 -artifact_prefix=${work}/ ${work}/new ${F_CORPUS}
      DEPENDS ${name} USES_TERMINAL)
    if(NOT TARGET fuzzers)
      add_custom_target(fuzzers)
    endif()
    add_dependencies(fuzzers ${name})
  endif()
endfunction()

# handset_add_browser_test(NAME SCRIPT file [ENV VAR=VALUE ...])
#   A node test (node --test) of a served screen in headless Chromium, labelled "browser". It
#   imports the shared helpers in tests/browser/lib through HANDSET_BROWSER_KIT; puppeteer-core
#   comes from tests/browser/node_modules (npm ci, run by scripts/install-deps.sh).
function(handset_add_browser_test name)
  if(NOT HANDSET_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(B "" "SCRIPT" "ENV" ${ARGN})
  find_program(HANDSET_NODE node)
  if(NOT HANDSET_NODE)
    message(STATUS "node not found: browser test ${name} is not registered")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${HANDSET_NODE} --test ${B_SCRIPT})
  set_tests_properties(${name} PROPERTIES LABELS browser
    ENVIRONMENT "HANDSET_BROWSER_KIT=${PROJECT_SOURCE_DIR}/tests/browser/lib/screen.mjs;${B_ENV}")
endfunction()
