# Helpers that keep each subsystem's CMake file to one line: a subsystem is
# every .cpp in its folder, built as one static library named kov_<folder>.

set(KOV_SRC_ROOT "${PROJECT_SOURCE_DIR}/src")

# kov_subsystem(<folder> [DEPS <targets>...])
function(kov_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set_property(GLOBAL APPEND PROPERTY KOV_LIBS kov_${name})
  if(srcs)
    add_library(kov_${name} STATIC ${srcs})
    target_include_directories(kov_${name} PUBLIC "${KOV_SRC_ROOT}")
    target_link_libraries(kov_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(kov_${name} INTERFACE)
    target_include_directories(kov_${name} INTERFACE "${KOV_SRC_ROOT}")
    target_link_libraries(kov_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The options of the test programs' own code, which their shared precompiled
# header (kov_test_pch) is compiled with too: GoogleTest's, and -O0 in the
# sanitizer builds, which halves their compile time against -O1 (a third of
# it against -O2) while the code under test, in the libraries, keeps the
# build's own optimisation. Under AddressSanitizer the test code checks its
# memory accesses through calls into the run-time rather than inline code:
# the same checks and reports, in code the compiler generates in about a
# tenth less time; the test code's own run time is a small part of a test's.
function(kov_test_compile_options target)
  target_link_libraries(${target} PRIVATE GTest::gtest)
  if(KOV_SANITIZE OR KOV_TSAN)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0>)
  endif()
  if(KOV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE --param=asan-instrumentation-with-call-threshold=0)
  endif()
  # GCC 12 at -O3 reports out-of-bounds copies and unset bytes inside the
  # standard string and vector code a test body inlines (a literal added to a
  # temporary string, a short vector copied, a member of a fresh struct
  # assigned) that cannot happen. In that one build they are shown but do not
  # stop it; they stay errors for the libraries and programs, and for the test
  # code in every other build type.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      "$<$<CONFIG:Release>:-Wno-error=stringop-overflow;-Wno-error=array-bounds;-Wno-error=maybe-uninitialized>")
  endif()
endfunction()

# The sanitizer build compiles the test programs' own code, and their shared
# precompiled header, with clang (scripts/clang-test-code.sh): about half the
# CPU GCC takes for code at -O0, where GCC spends two thirds of a compile
# generating code. The libraries and programs under test stay with GCC, the
# project's compiler; both compilers' instrumentation reports through the
# one sanitizer run-time GCC links. KOV_CLANG_TEST_CODE=OFF keeps GCC.
find_program(KOV_CLANGXX NAMES clang++-14 clang++)
if(KOV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND KOV_CLANGXX)
  option(KOV_CLANG_TEST_CODE "Compile the test programs' own code with clang" ON)
else()
  set(KOV_CLANG_TEST_CODE OFF)
endif()

# The compiler launchers of a test program or of the shared precompiled
# header. ccache caches a compile that uses a precompiled header only when
# told to overlook the header's macros and time stamps (its manual,
# "Precompiled headers"); without that every such compile would miss the
# cache.
function(kov_test_compiler target)
  set(launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
                 ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  if(KOV_CLANG_TEST_CODE)
    set(launcher "${PROJECT_SOURCE_DIR}/scripts/clang-test-code.sh" "${KOV_CLANGXX}"
                 "${CMAKE_CXX_COMPILER}" ${launcher})
    # Sized deallocation, GCC's default, which clang 14 leaves off: without
    # it AddressSanitizer cannot tell a delete of the wrong size. On the
    # command line, so that the precompiled header and its users agree.
    target_compile_options(${target} PRIVATE -fsized-deallocation)
  endif()
  if(launcher)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
  endif()
endfunction()

# kov_test_area(<folder> [ONCE] [SHARDS <n>] [COST <seconds>] [DEPS <targets>...]
#               [SOURCES <files>...] [JOIN <folders>...]): every .cpp under tests/<folder>
# (topic subfolders included) becomes one GoogleTest executable test_<folder>,
# registered with CTest as one test that runs the whole program in a random
# order (--gtest_shuffle; the seed is printed, and --gtest_random_seed=<seed>
# repeats an order). One process for all of an area's tests is what lets the
# shuffle find a test that leans on another's leftovers. Test helpers are
# included relative to the area folder, shared ones as "support/...".
# Data files beside the tests are found through KOV_TEST_DATA_DIR.
# ONCE: the program runs its tests once even where the test run repeats every
# program (GTEST_REPEAT in test.sh): for the slow programs (a run of more than
# a minute under the sanitizers), whose tests mostly wait on the processes,
# servers and database files they start; their one shuffled run still
# catches a test that leans on another's leftovers.
# SHARDS <n>: the program is registered as n CTest tests, test_<folder>_<i>
# of <n>, each running every n-th of its tests (GoogleTest's
# GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX), shuffled and as often as the
# whole program would run them; together they run each test exactly once a
# round. For the programs whose run is long enough to hold up the end of a
# parallel test run: their shards run side by side on the machine's cores.
# COST <seconds>: what the program, or one of its shards, takes in a parallel
# run under the sanitizers (CTest's seconds of a fresh clone's ./test.sh on
# two cores; its own figures of a whole run are in
# Testing/Temporary/CTestCostData.txt). Where CTest has no figures of its
# own, as in a fresh clone, it starts the costliest tests first, so the
# long ones do not start last and hold up the run's end; a slow program
# without a figure is started among the first. Give every test of more than
# about ten seconds its figure: the ones without start last.
# The tests of a subfolder datapath/ (a subsystem's tests end to end through
# the stand-in server) are left out: they are one program of their own,
# test_datapath, whose sources SOURCES names (tests/appserver/CMakeLists.txt).
# JOIN <folders>: the tests of tests/<folder>/ for each folder named are built
# into this program too, their folder on its include path, instead of into a
# program of their own: a small area's few files cost a program's link, its
# start and a batch's compile of the headers every test file parses, which
# joined to the program of the layer that already links its library they
# share (docs/performance.md). A joined folder's CMakeLists.txt names the
# program it went to; it has no data folder (KOV_TEST_DATA_DIR is the
# program's own), its files finding theirs through KOV_SOURCE_DIR.
function(kov_test_area name)
  cmake_parse_arguments(ARG "ONCE" "SHARDS;COST" "DEPS;SOURCES;JOIN" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER srcs EXCLUDE REGEX "/data/|/datapath/")
  endif()
  set(joined_dirs "")
  foreach(area ${ARG_JOIN})
    set(dir "${PROJECT_SOURCE_DIR}/tests/${area}")
    if(EXISTS "${dir}/data")
      message(FATAL_ERROR "tests/${area}/ has a data folder, which KOV_TEST_DATA_DIR of "
                          "test_${name} does not name: it cannot join test_${name}")
    endif()
    file(GLOB_RECURSE joined CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(FILTER joined EXCLUDE REGEX "/data/|/datapath/")
    list(APPEND srcs ${joined})
    list(APPEND joined_dirs "${dir}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  set_property(GLOBAL APPEND PROPERTY KOV_TEST_PROGRAMS test_${name})
  target_include_directories(test_${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" ${joined_dirs})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} kov_test_support
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    KOV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    KOV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  kov_test_compile_options(test_${name})
  # GoogleTest's header comes precompiled, the one file shared by every test
  # program (kov_test_pch, tests/CMakeLists.txt).
  target_precompile_headers(test_${name} REUSE_FROM kov_test_pch)
  kov_test_compiler(test_${name})
  set(environment "")
  set(cost "")
  # They are also the longest programs: started first, they do not hold up
  # the end of a parallel run (CTest starts the costliest first).
  if(ARG_ONCE)
    list(APPEND environment GTEST_REPEAT=1)
    set(cost 1000)
  endif()
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    set(tests test_${name})
    add_test(NAME test_${name} COMMAND ${KOV_TEST_LAUNCHER} $<TARGET_FILE:test_${name}> --gtest_shuffle)
    if(environment)
      set_tests_properties(test_${name} PROPERTIES ENVIRONMENT "${environment}")
    endif()
  else()
    set(tests "")
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      set(test test_${name}_${shard}_of_${ARG_SHARDS})
      list(APPEND tests ${test})
      add_test(NAME ${test} COMMAND ${KOV_TEST_LAUNCHER} $<TARGET_FILE:test_${name}> --gtest_shuffle)
      set(shard_environment ${environment}
        GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard})
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${shard_environment}")
    endforeach()
    set(cost 1000)
  endif()
  if(ARG_COST)
    set(cost ${ARG_COST})
  endif()
  # A loaded two-core machine runs the largest program in about ten minutes.
  set_tests_properties(${tests} PROPERTIES TIMEOUT 1800)
  if(cost)
    set_tests_properties(${tests} PROPERTIES COST ${cost})
  endif()
endfunction()
