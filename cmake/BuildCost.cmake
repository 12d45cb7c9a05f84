# What keeps a build cheap in time and disk; the test build (./test.sh) is
# built from scratch on every CI run, so its cost counts most. How to measure
# it: docs/performance.md, "The test run's CPU".

# lld links the large sanitizer programs several times faster than GNU ld
# (test_appserver: about 6 CPU seconds against 17, a third of the wall time).
# Without it (scripts/install-deps.sh installs it when it can) the compiler's
# default linker is used. lld 14 once aborted linking a test program on a
# loaded machine (signal 6), which could not be made to happen again; so
# that such a failure costs a slower link rather than the run, every link
# goes through scripts/link-fallback.sh, which links once more with the
# default linker when lld fails.
option(KOV_USE_LLD "Link with lld when it is installed" ON)
if(KOV_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KOV_HAVE_LLD)
  if(KOV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
    set(CMAKE_CXX_LINKER_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/link-fallback.sh")
    set(CMAKE_C_LINKER_LAUNCHER "${PROJECT_SOURCE_DIR}/scripts/link-fallback.sh")
  endif()
endif()

# KOV_CPU_LOG=<file> (./test.sh passes the environment's KOV_CPU_LOG): every
# compile, link and test program runs through scripts/cpu-log.sh, which
# appends its CPU seconds to <file>; the compiler cache is then left out, so
# that every compile is measured. How to sum the log: docs/performance.md.
set(KOV_CPU_LOG "" CACHE FILEPATH "Log each compile's, link's and test's CPU time to this file")
set(KOV_TEST_LAUNCHER "")
if(KOV_CPU_LOG)
  set(kov_cpu_log "${PROJECT_SOURCE_DIR}/scripts/cpu-log.sh" "${KOV_CPU_LOG}")
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${kov_cpu_log})
    set(CMAKE_${lang}_LINKER_LAUNCHER ${kov_cpu_log} ${CMAKE_${lang}_LINKER_LAUNCHER})
  endforeach()
  set(KOV_TEST_LAUNCHER ${kov_cpu_log})
endif()

# Thin archives: a static library names its object files instead of holding a
# second copy of them. The libraries are only linked inside the build folder.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

if(KOV_SANITIZE OR KOV_TSAN)
  # Line tables only: the sanitizers' reports and the exceptions' stack traces
  # need file and line, not types and locals, and full debug information made
  # the objects and programs several times larger and slower to link.
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# The AddressSanitizer build links its programs as position dependent
# executables. Every global and string literal of an instrumented program
# carries a descriptor of pointers, so a position independent test program
# starts with millions of relocations to apply (test_appserver 3.6 million,
# some 2.5 CPU seconds before main(), against 1.0 without them), and the test
# run starts the programs, the server program among them, many times. The
# libraries stay position independent for libkovaniserver.so; ThreadSanitizer
# wants position independent programs and keeps them.
if(KOV_SANITIZE)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# The AddressSanitizer build compiles at -O1, the level AddressSanitizer is
# meant for: every check stays, and the libraries compile in about a quarter
# less time than at -O2 (the test programs' own code is -O0, below). The
# Release build keeps -O3 for what is measured and shipped.
if(KOV_SANITIZE)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-O1>)
endif()

# Unity builds in the test builds: each library and test program is compiled
# in batches of 32 .cpp files, so the headers and the inline functions and
# templates they share are compiled once a batch instead of once a file (a
# library's two batches of 8 as one of 16 took about a sixth less CPU, two of
# 16 as one of 32 less again: docs/performance.md). A batch of 32 library
# files needs about 1 GB at its peak, test_appserver's up to about 2 GB.
# One batch per target would take a further 8 to 24% off the targets in
# several batches, but its memory grows with the target (3.3 GB for
# test_appserver's, 1.8 GB for a library's) and the build runs as many
# compiles at once as the machine has cores, so it is not used.
# Names in a .cpp file's anonymous namespace must therefore be unique within
# its library or test program. -DCMAKE_UNITY_BUILD=OFF turns it off, and a
# source that cannot share a batch says so with SKIP_UNITY_BUILD_INCLUSION.
# The Release build and the clang compile check (scripts/build-fuzz.sh
# --compile-only) still compile each file alone, so a file that leans on its
# batch-mates' includes is caught there.
if((KOV_SANITIZE OR KOV_TSAN) AND NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
if(NOT DEFINED CMAKE_UNITY_BUILD_BATCH_SIZE)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 32)
endif()
# GCC takes every .cpp of a batch after the first for a header and warns when
# a test's class derives from a fixture in that file's anonymous namespace;
# compiled alone, as the test is meant to be, that is what the namespace is for.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()
