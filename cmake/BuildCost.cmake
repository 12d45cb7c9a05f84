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
# in as few batches as it can be, each of at most CMAKE_UNITY_BUILD_BATCH_SIZE
# (96) .cpp files, so the headers and the inline functions and templates its
# files share are compiled once a batch instead of once a file (one batch per
# target instead of batches of 32 took 0.76 to 0.92 of the CPU of the targets
# in several batches side by side, 0.95 in a whole build: docs/performance.md).
# A target of more files is split into batches of even size (97 files: two
# of 49, not 96 and 1), so no batch grows with its target, and the bounds
# below hold when the code has doubled (the largest batches measured:
# test_appserver's 86 files 3.3 GB, kov_server's 69 files 1.9 GB,
# kov_appserver's 95 files 1.8 GB; http_server.cpp alone 2.3 GB).
# kov_bound_compile_memory() below sets each target's batch size and keeps
# the compiles that run at once within the machine's memory.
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
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 96)
endif()

# The memory the build's compiles may use at once, in MB. Ninja runs as many
# steps as it has jobs (the machine's cores by default), and a unity batch
# needs far more memory than one file, so the compiles and links of a unity
# build go through two Ninja job pools, sized here from the memory the
# machine has free when it is configured (MemAvailable, and a container's
# memory limit when that is lower), of which 85% is given to the build:
#  - kov_large_compile: the test programs' compiles (GoogleTest at -O0, the
#    largest batches) and those of a target that says so (kov_platform's
#    Beast/Asio source); each up to KOV_LARGE_COMPILE_MB;
#  - kov_compile: every other compile and every link; each up to
#    KOV_COMPILE_MB.
# The large pool gets up to two thirds of the memory (after the libraries,
# the build is mostly test programs' batches), the other pool what is left;
# each pool runs at least one step, so a machine with less memory than two
# compiles need builds one of each at a time. However many cores there are,
# the compiles at once then need at most the memory given (the bounds are
# the largest batches' peaks and about a sixth more), and a machine with
# memory to spare is not held back: two cores and 24 GB run 3 large and 3
# other steps at once, more than their two jobs; eight cores and 16 GB 2 and
# 2; eight cores and 8 GB 1 and 1. Set KOV_BUILD_MEMORY_MB to size the pools
# for a machine other than the one configuring.
set(KOV_BUILD_MEMORY_MB "" CACHE STRING
    "Memory (MB) the build's parallel compiles may use; empty: 85% of what is free at configure time")
set(KOV_LARGE_COMPILE_MB 3800 CACHE STRING
    "Peak memory (MB) of a test program's unity batch, for sizing the build's job pools")
set(KOV_COMPILE_MB 2200 CACHE STRING
    "Peak memory (MB) of a library's unity batch or a link, for sizing the build's job pools")

# The memory free for the build now, in MB: MemAvailable, or the cgroup's
# limit when that is lower (a CI container may see the host's memory).
function(kov_free_memory_mb out)
  cmake_host_system_information(RESULT free QUERY AVAILABLE_PHYSICAL_MEMORY)
  if(EXISTS /proc/meminfo)
    file(STRINGS /proc/meminfo line REGEX "^MemAvailable:")
    if(line MATCHES "([0-9]+) kB")
      math(EXPR free "${CMAKE_MATCH_1} / 1024")
    endif()
  endif()
  foreach(limit_file /sys/fs/cgroup/memory.max /sys/fs/cgroup/memory/memory.limit_in_bytes)
    if(EXISTS ${limit_file})
      file(STRINGS ${limit_file} limit LIMIT_COUNT 1)
      # A number of bytes, or "max"; a huge value means no limit (and would
      # not fit CMake's integer arithmetic in MB either way).
      if(limit MATCHES "^[0-9]+$" AND NOT limit MATCHES "^[0-9]{16,}$")
        math(EXPR limit "${limit} / 1048576")
        if(limit LESS free)
          set(free ${limit})
        endif()
      endif()
    endif()
  endforeach()
  set(${out} ${free} PARENT_SCOPE)
endfunction()

# kov_large_compiles(<target>...): the targets' compiles go through the
# large pool (a source that needs as much memory as a test program's batch).
function(kov_large_compiles)
  foreach(target ${ARGN})
    set_property(TARGET ${target} PROPERTY KOV_LARGE_COMPILES ON)
  endforeach()
endfunction()

function(kov_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    kov_targets_in(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target exists (the end of the top-level CMakeLists.txt):
# gives each target its batch size and, in a unity build with Ninja, its pool.
function(kov_bound_compile_memory)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  kov_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    # Batches of even size, none over the bound.
    if(CMAKE_UNITY_BUILD_BATCH_SIZE GREATER 0)
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
      list(LENGTH sources count)
      if(count GREATER 0)
        math(EXPR batches "(${count} + ${CMAKE_UNITY_BUILD_BATCH_SIZE} - 1) / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
        math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
        set_property(TARGET ${target} PROPERTY UNITY_BUILD_BATCH_SIZE ${size})
      endif()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    string(FIND "${source_dir}/" "${PROJECT_SOURCE_DIR}/tests/" in_tests)
    get_target_property(large ${target} KOV_LARGE_COMPILES)
    if(in_tests EQUAL 0 OR large)
      set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE kov_large_compile)
    else()
      set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE kov_compile)
    endif()
    set_property(TARGET ${target} PROPERTY JOB_POOL_LINK kov_compile)
  endforeach()
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    return()
  endif()
  set(memory ${KOV_BUILD_MEMORY_MB})
  if(NOT memory)
    kov_free_memory_mb(free)
    math(EXPR memory "${free} * 85 / 100")
  endif()
  math(EXPR large "${memory} * 2 / 3 / ${KOV_LARGE_COMPILE_MB}")
  if(large LESS 1)
    set(large 1)
  endif()
  math(EXPR other "(${memory} - ${large} * ${KOV_LARGE_COMPILE_MB}) / ${KOV_COMPILE_MB}")
  if(other LESS 1)
    set(other 1)
  endif()
  set_property(GLOBAL PROPERTY JOB_POOLS kov_large_compile=${large} kov_compile=${other})
  message(STATUS "Build memory ${memory} MB: ${large} test-program compile(s) and ${other} other step(s) at once")
endfunction()

# GCC takes every .cpp of a batch after the first for a header and warns when
# a test's class derives from a fixture in that file's anonymous namespace;
# compiled alone, as the test is meant to be, that is what the namespace is for.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()
