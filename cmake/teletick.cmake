# Build helpers shared by every folder.

add_compile_options(-Wall -Wextra)
if(TELETICK_WERROR)
    add_compile_options(-Werror)
endif()
# Built as Debian builds its packages: fortified C library calls, a strong stack protector,
# position-independent programs, and relocations read-only once bound, all bound at start.
# Not beside the sanitizers, whose interceptors the fortified calls would go around; not
# without optimisation, which the fortified calls need.
if(NOT TELETICK_SANITIZE AND NOT TELETICK_FUZZ)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported()
    add_compile_options(-fstack-protector-strong -fstack-clash-protection
                        $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                        $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
if(TELETICK_FUZZ)
    # Coverage for libFuzzer in every library; the fuzz targets link the fuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(TELETICK_SANITIZE)
    add_compile_options(-fsanitize=${TELETICK_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${TELETICK_SANITIZE})
    if(TELETICK_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

# teletick_system_library(NAME [DOS_ONLY] [OS2_ONLY]
#                         SOURCES ... [DOS_SOURCES ...] [OS2_SOURCES ...] [DEPS ...])
# System code is compiled once per program: NAME_dos with TELETICK_DOS (16-bit int) and
# NAME_os2 with TELETICK_OS2 (32-bit int). DEPS name other system libraries without suffix;
# each flavour links the same flavour of them and its own system's stand-in.
function(teletick_system_library name)
    cmake_parse_arguments(A "DOS_ONLY;OS2_ONLY" "" "SOURCES;DOS_SOURCES;OS2_SOURCES;DEPS" ${ARGN})
    foreach(sys dos os2)
        if((sys STREQUAL "dos" AND A_OS2_ONLY) OR (sys STREQUAL "os2" AND A_DOS_ONLY))
            continue()
        endif()
        string(TOUPPER ${sys} SYS)
        add_library(${name}_${sys} STATIC ${A_SOURCES} ${A_${SYS}_SOURCES})
        target_include_directories(${name}_${sys} PUBLIC ${PROJECT_SOURCE_DIR})
        target_compile_definitions(${name}_${sys} PUBLIC TELETICK_${SYS}=1)
        foreach(dep ${A_DEPS})
            target_link_libraries(${name}_${sys} PUBLIC ${dep}_${sys})
        endforeach()
        if(sys STREQUAL "dos")
            target_link_libraries(${name}_${sys} PUBLIC teletick_pc)
        else()
            target_link_libraries(${name}_${sys} PUBLIC teletick_os2api)
        endif()
    endforeach()
endfunction()

# teletick_test(NAME SOURCES ... LIBS ... [THREADED] [SERIAL])
# One GoogleTest executable; each test case becomes a CTest test. THREADED marks tests that
# also run under ThreadSanitizer (label "threaded"; the others are labelled "unit"). SERIAL
# runs each case alone, for whole calls whose timing a loaded host would spoil. Every test
# finds TELETICK_BUILD_DIR and TELETICK_SOURCE_DIR in its environment.
function(teletick_test name)
    cmake_parse_arguments(A "THREADED;SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/test_environment.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE
        TELETICK_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}" TELETICK_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
    # One label only: a list would not survive the discovery script.
    set(label unit)
    if(A_THREADED)
        set(label threaded)
    endif()
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 120)
    endif()
    set(serial FALSE)
    if(A_SERIAL)
        set(serial TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
        PROPERTIES LABELS ${label} TIMEOUT ${A_TIMEOUT} RUN_SERIAL ${serial})
endfunction()

# teletick_system_folder(NAME [DOS_ONLY|OS2_ONLY] [DEPS ...])
# A folder of system code: every .cpp in it, where files ending in _dos.cpp or named dos.cpp
# belong to the DOS program and files ending in _os2.cpp or named os2.cpp to the OS/2 program.
function(teletick_system_folder name)
    cmake_parse_arguments(A "DOS_ONLY;OS2_ONLY" "" "DEPS" ${ARGN})
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    set(common)
    set(dos)
    set(os2)
    foreach(f ${all})
        get_filename_component(base ${f} NAME)
        if(base MATCHES "(_dos|^dos)\\.cpp$")
            list(APPEND dos ${f})
        elseif(base MATCHES "(_os2|^os2)\\.cpp$")
            list(APPEND os2 ${f})
        else()
            list(APPEND common ${f})
        endif()
    endforeach()
    set(flags)
    if(A_DOS_ONLY)
        set(flags DOS_ONLY)
    elseif(A_OS2_ONLY)
        set(flags OS2_ONLY)
    endif()
    teletick_system_library(${name} ${flags} SOURCES ${common} DOS_SOURCES ${dos}
                            OS2_SOURCES ${os2} DEPS ${A_DEPS})
endfunction()

# teletick_platform_library(NAME [RECURSE] [DEPS ...]): every .cpp of the folder (and of
# its subfolders with RECURSE), compiled once.
function(teletick_platform_library name)
    cmake_parse_arguments(A "RECURSE" "" "DEPS" ${ARGN})
    if(A_RECURSE)
        file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    else()
        file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    endif()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
endfunction()
