# Build conventions shared by every target of the project.

set(TELLURA_WARNINGS -Wall -Wextra)
if(TELLURA_WERROR)
    list(APPEND TELLURA_WARNINGS -Werror)
endif()
# A unity batch includes each .cpp, so g++ takes every one for a header and flags a lambda that
# captures an anonymous-namespace type as leaking it; in a plain build that warning stays on.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND TELLURA_WARNINGS -Wno-subobject-linkage)
endif()
# Results are specified to the last bit: no fused multiply-add, never -ffast-math.
add_compile_options(-ffp-contract=off)

# A fuzz build is also a sanitizer build (ASan + UBSan unless TELLURA_SANITIZE names others), so
# one tree serves both the sanitized test run and the fuzz targets. Every object carries libFuzzer's
# coverage hooks but the test programs' own (tellura_tests), which no fuzz target links; only the
# fuzz targets link libFuzzer itself (tellura_fuzz), and the test programs link the sanitizer
# runtimes alone, which answer the libraries' hooks with no-ops.
set(tellura_sanitizers ${TELLURA_SANITIZE})
if(TELLURA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TELLURA_FUZZ needs clang (libFuzzer)")
    endif()
    if(NOT tellura_sanitizers)
        set(tellura_sanitizers address,undefined)
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    # About two thirds of the tree's compile is test programs: without the hooks they compile
    # about an eighth faster and their own loops run unhooked.
    set(tellura_test_no_fuzz -fno-sanitize=fuzzer-no-link)
endif()
if(tellura_sanitizers)
    add_compile_options(-fsanitize=${tellura_sanitizers} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${tellura_sanitizers})
endif()

# A clang tree (CI's sanitizer tree) links its three hundred programs with lld, in less than half
# the time of the default linker. g++ trees keep the default: with gold's layout the release
# tree's decode memory test met, on a fresh Debian only, a fault not yet found
# (docs/measurements.md).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld TELLURA_LLD)
    if(TELLURA_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

# Most of a small source file's compile is these standard headers: each library precompiles them
# once per tree.
set(TELLURA_LIBRARY_PCH <algorithm> <atomic> <cstdint> <cstring> <limits> <memory> <new>
                        <optional> <string> <string_view> <utility> <vector>)

# tellura_library(NAME DIR dir [PREFIX folder] [EXCLUDE subfolder...] [DEPS target...])
# One static library per source folder: every .cpp below DIR is part of it. Its include root
# shows only DIR (as src/<folder>) and, through DEPS, the layers below it, so an include of a
# higher layer from a lower one does not build.
# A platform stand-in that pulls in a large system library (GTK, libcurl) is a library of its own,
# so that only the code that uses it links it: the folder's own library leaves it out (EXCLUDE),
# and the stand-in's library keeps the folder's include path (PREFIX platform gives
# platform/ui/...).
function(tellura_library name)
    cmake_parse_arguments(A "" "DIR;PREFIX" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${A_DIR}/*.cpp)
    foreach(sub IN LISTS A_EXCLUDE)
        list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${A_DIR}/${sub}/")
    endforeach()
    get_filename_component(folder ${A_DIR} NAME)
    set(root ${CMAKE_BINARY_DIR}/layers/${name})
    if(A_PREFIX)
        set(root ${root}/${A_PREFIX})
    endif()
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${A_DIR} ${root}/${folder} SYMBOLIC)
    if(A_PREFIX)
        set(root ${CMAKE_BINARY_DIR}/layers/${name})
    endif()
    set(target tellura_${name})
    if(srcs)
        add_library(${target} STATIC ${srcs})
        target_include_directories(${target} PUBLIC ${root})
        target_compile_options(${target} PRIVATE ${TELLURA_WARNINGS})
        target_precompile_headers(${target} PRIVATE ${TELLURA_LIBRARY_PCH})
        target_link_libraries(${target} PUBLIC ${A_DEPS})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${root})
        target_link_libraries(${target} INTERFACE ${A_DEPS})
    endif()
endfunction()

# GoogleTest and GoogleMock are most of what a small test file costs to compile: the first test
# program precompiles them and every later one reuses that, in each build tree.
function(tellura_test_pch target)
    get_property(owner GLOBAL PROPERTY tellura_test_pch_owner)
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
        set_property(GLOBAL PROPERTY tellura_test_pch_owner ${target})
    endif()
endfunction()

# tellura_tests(LABEL DIR dir DEPS target... [EXCLUDE subfolder...] [THREADS stem...]
#               [DISPLAY stem...])
# One GoogleTest program per *_test.cpp below DIR (but not below an EXCLUDEd subfolder, which has
# programs of its own), registered with CTest under LABEL. The programs
# named in THREADS (by file stem, e.g. lock_test) start threads of their own: they also carry the
# label `threads`, and the target tellura_threads_tests builds exactly those, so a ThreadSanitizer
# tree builds and runs them alone (`--target tellura_threads_tests`, `ctest -L threads`).
# The programs named in DISPLAY need an X display: they run on an X server of their own
# (tests/support/display/on_own_display.py, over Xvfb) and carry the label `gui` as well. Each
# program's main is tellura_test_main's: a test skipped for want of a tool, a display or a
# permission fails in CI and makes the program answer 77 elsewhere, which CTest lists as skipped.
function(tellura_tests label)
    cmake_parse_arguments(A "" "DIR" "DEPS;EXCLUDE;THREADS;DISPLAY" ${ARGN})
    if(NOT TARGET tellura_threads_tests)
        add_custom_target(tellura_threads_tests)
    endif()
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${A_DIR}/*_test.cpp)
    foreach(sub IN LISTS A_EXCLUDE)
        list(FILTER tests EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${A_DIR}/${sub}/")
    endforeach()
    set(stems "")
    foreach(src IN LISTS tests)
        get_filename_component(stem ${src} NAME_WE)
        list(APPEND stems ${stem})
        set(target test_${label}_${stem})
        # A program with checks that a sanitizer's allocator leaves out (BuildSkip.h,
        # AddressSpaceLimit.h) runs in the plain tree too: CI's release tree builds only these.
        file(READ ${src} text)
        string(REGEX MATCH "kSanitizedAllocator|WithinHeadroom" plain "${text}")
        if(TELLURA_UNIT_TESTS OR plain)
            add_executable(${target} ${src})
        else()
            add_executable(${target} EXCLUDE_FROM_ALL ${src})
        endif()
        target_compile_options(${target} PRIVATE ${TELLURA_WARNINGS} ${tellura_test_no_fuzz})
        target_link_libraries(${target} PRIVATE ${A_DEPS} tellura_testsupport GTest::gtest
                                                tellura_test_main GTest::gmock)
        tellura_test_pch(${target})
        set(labels ${label})
        if(plain)
            list(APPEND labels plain_allocator)
        endif()
        if(stem IN_LIST A_DISPLAY)
            add_test(NAME ${label}.${stem}
                     COMMAND /usr/bin/python3
                             ${CMAKE_SOURCE_DIR}/tests/support/display/on_own_display.py
                             $<TARGET_FILE:${target}>)
            list(APPEND labels gui)
        else()
            add_test(NAME ${label}.${stem} COMMAND ${target})
        endif()
        if(stem IN_LIST A_THREADS)
            list(APPEND labels threads)
            add_dependencies(tellura_threads_tests ${target})
        endif()
        set_tests_properties(${label}.${stem} PROPERTIES LABELS "${labels}" TIMEOUT 300
                                                         SKIP_RETURN_CODE 77)
        if(stem IN_LIST A_DISPLAY)
            # GTK's accessibility bridge keeps a D-Bus connection for the life of the process,
            # which the leak checker reports; the tests need no accessibility.
            set_tests_properties(${label}.${stem} PROPERTIES ENVIRONMENT NO_AT_BRIDGE=1)
        endif()
    endforeach()
    # A renamed or misspelt entry would otherwise drop its program from the ThreadSanitizer run
    # without a word.
    foreach(stem IN LISTS A_THREADS A_DISPLAY)
        if(NOT stem IN_LIST stems)
            message(FATAL_ERROR "tellura_tests(${label}): THREADS or DISPLAY names ${stem}, "
                                "but ${A_DIR} has no ${stem}.cpp")
        endif()
    endforeach()
endfunction()

# tellura_test_costs(TEST:SECONDS...)
# CTest starts the costliest tests first: a long test started last would run alone at the end of a
# run. Called where the tests are declared.
function(tellura_test_costs)
    foreach(entry IN LISTS ARGN)
        string(REPLACE ":" ";" entry "${entry}")
        list(GET entry 0 name)
        list(GET entry 1 cost)
        set_tests_properties(${name} PROPERTIES COST ${cost})
    endforeach()
endfunction()

# tellura_fuzz(NAME SOURCE file DEPS target...)
function(tellura_fuzz name)
    cmake_parse_arguments(A "" "SOURCE" "DEPS" ${ARGN})
    add_executable(fuzz_${name} ${A_SOURCE})
    target_compile_options(fuzz_${name} PRIVATE ${TELLURA_WARNINGS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
endfunction()

# tellura_bench(NAME SOURCE file DEPS target...)
# A Google Benchmark program, bench_NAME. It is built by default but not registered with CTest:
# timings belong in scripts/bench, never in a pass/fail test.
function(tellura_bench name)
    cmake_parse_arguments(A "" "SOURCE" "DEPS" ${ARGN})
    add_executable(bench_${name} ${A_SOURCE})
    target_compile_options(bench_${name} PRIVATE ${TELLURA_WARNINGS})
    target_link_libraries(bench_${name} PRIVATE ${A_DEPS} benchmark::benchmark)
endfunction()
