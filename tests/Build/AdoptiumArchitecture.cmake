# cmake -DCLANG=<clang++> -DHEADER=<BuildSettings.h> -P AdoptiumArchitecture.cmake
# Preprocesses the generated build settings for each target a slice is compiled for and checks the
# Temurin architecture each one asks Adoptium for; a processor without Temurin installers fails
# to compile.
cmake_policy(VERSION 3.25)
set(cases
    "arm64-apple-macos14.0=aarch64"
    "x86_64-apple-macos14.0=x64"
    "aarch64-linux-gnu=aarch64"
    "x86_64-linux-gnu=x64"
    "riscv64-linux-gnu=")
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "=" ";" parts "${case}")
    list(GET parts 0 target)
    list(LENGTH parts count)
    set(expected "")
    if(count GREATER 1)
        list(GET parts 1 expected)
    endif()
    execute_process(
        COMMAND "${CLANG}" --target=${target} -x c++ -std=c++20 -E -P
            -Wno-pragma-once-outside-header "${HEADER}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(expected)
        string(FIND "${output}" "adoptiumArchitecture[] = \"${expected}\";" found)
        if(NOT status EQUAL 0 OR found EQUAL -1)
            string(APPEND failures "\n  ${target}: expected \"${expected}\" (status ${status}) ${errors}")
        endif()
    elseif(status EQUAL 0 OR NOT errors MATCHES "Temurin installers exist for aarch64 and x64")
        string(APPEND failures "\n  ${target}: expected the build to stop with its message (status ${status})")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "The Adoptium architecture does not follow the compiler's target:${failures}")
endif()
