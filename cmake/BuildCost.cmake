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

# The AddressSanitizer build compiles the libraries at -Og: every check
# stays, and the whole run costs less than at -O1, which CI pays from
# nothing each time. Side by side, the 43 library batches took 0.64 of
# their CPU at -O1 (1,680 against 1,081 CPU seconds) and the tests they run
# 1.15 of theirs (1,523 against 1,755), some 300 CPU seconds less in all
# (the test programs' own code is -O0, below). The Release build keeps -O3
# for what is measured and shipped.
if(KOV_SANITIZE)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-Og>)
endif()

# Unity builds in the test builds: each library and test program is compiled
# in as few batches as it can be, each of at most CMAKE_UNITY_BUILD_BATCH_SIZE
# .cpp files (32 unless the build is configured with another), so the headers
# and the inline functions and templates its files share are compiled once a
# batch instead of once a file. A target of more files is split into batches
# of even size (33 files: two of 17, not 32 and 1), so that no batch grows
# with its target. Larger batches cost less CPU but more memory: one batch
# per target instead of batches of 32 took 0.76 to 0.92 of the CPU of the
# targets in several batches side by side, 0.95 in a whole build, and needs
# up to 3.3 GB for test_appserver's 86 files, 1.9 GB for kov_server's 69
# (http_server.cpp alone 2.3 GB; a batch of 32 library files about 1 GB).
# Ninja runs as many compiles at once as it has jobs, so the size that is
# safe depends on the memory per job: scripts/build-and-test.sh (./test.sh)
# configures 96 where the machine has at least 4 GB free per job (two cores
# and 24 GB) and 32 elsewhere (docs/performance.md).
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
# gives each target batches of even size, none over the bound.
function(kov_even_unity_batches)
  if(NOT CMAKE_UNITY_BUILD OR NOT CMAKE_UNITY_BUILD_BATCH_SIZE GREATER 0)
    return()
  endif()
  kov_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    if(count GREATER 0)
      math(EXPR batches "(${count} + ${CMAKE_UNITY_BUILD_BATCH_SIZE} - 1) / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
      math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
      set_property(TARGET ${target} PROPERTY UNITY_BUILD_BATCH_SIZE ${size})
    endif()
  endforeach()
endfunction()

# GCC takes every .cpp of a batch after the first for a header and warns when
# a test's class derives from a fixture in that file's anonymous namespace;
# compiled alone, as the test is meant to be, that is what the namespace is for.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

# The AddressSanitizer build compiles the test programs' own code at -O0 and
# the libraries at -Og, and both instantiate the same inline functions and
# templates (the standard strings, vectors, shared pointers, the JSON
# value). The linker keeps one copy of each, the first it reads: the test
# program's objects come first on the command line and the libraries'
# members only when they are pulled in, so every call the libraries made to
# such a function out of line ran the test code's unoptimised copy, which
# also checks each memory access through a call into the run-time: 15% of
# the server test programs' CPU (scripts/test-cpu-split.py). A test program
# therefore reads its libraries whole (--whole-archive) before its own
# objects, and keeps their copies. It links every member of those
# libraries, also members none of its code calls (the HTTP server's, say,
# whose static start-up then runs, as in the programs), which costs some
# link time and program size; every check runs as before. Called once
# every target exists.
function(kov_static_libraries_of target out)
  set(found "")
  set(queue ${target})
  set(seen "")
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${item})
    endif()
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${item} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    foreach(list_of links interface)
      if(${list_of})
        list(APPEND queue ${${list_of}})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(kov_test_programs_link_libraries_first)
  if(NOT KOV_SANITIZE)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY KOV_TEST_PROGRAMS)
  foreach(program ${programs})
    kov_static_libraries_of(${program} libraries)
    if(NOT libraries)
      continue()
    endif()
    set(files "")
    foreach(library ${libraries})
      list(APPEND files "$<TARGET_FILE:${library}>")
    endforeach()
    # Link options come before the objects on the command line.
    target_link_options(${program} PRIVATE "LINKER:--whole-archive" ${files}
                        "LINKER:--no-whole-archive")
  endforeach()
endfunction()
