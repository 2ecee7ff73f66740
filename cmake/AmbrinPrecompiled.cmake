# Precompiled headers. JUCE's headers are most of a translation unit's compile time (about
# three quarters of a module's), so the layers that use JUCE and the test programs read them
# precompiled: one header for the layers and one, with GoogleTest's, for the test programs,
# each built once in a host target and reused by every target of its kind (their flags match:
# GCC refuses a header built with other options, and -Winvalid-pch with -Werror says so).
# A source that configures JUCE before including it (#define JUCE_...) compiles without.
# ccache caches their users only with sloppiness pch_defines,time_macros (scripts/build.sh).
option(AMBRIN_PRECOMPILED_HEADERS "Read JUCE's and GoogleTest's headers precompiled" ON)

set(AMBRIN_PCH_JUCE <juce_audio_processors/juce_audio_processors.h> <juce_audio_formats/juce_audio_formats.h>)

# ambrin_pch_host(<name> PIC|PIE HEADERS <header>... LINKS <target>...)
function(ambrin_pch_host name code)
    cmake_parse_arguments(A "" "" "HEADERS;LINKS" ${ARGN})
    if(NOT AMBRIN_PRECOMPILED_HEADERS)
        return()
    endif()
    set(_source ${PROJECT_BINARY_DIR}/generated/${name}.cpp)
    if(NOT EXISTS ${_source})
        file(WRITE ${_source} "// Builds the precompiled header its target's users share.\n")
    endif()
    add_library(${name} OBJECT ${_source})
    target_link_libraries(${name} PRIVATE ${A_LINKS})
    if(code STREQUAL "PIE")
        # As an executable's sources compile.
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${name} PRIVATE -fPIE)
    else()
        set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()
    ambrin_own_warnings(${name})
    target_precompile_headers(${name} PRIVATE ${A_HEADERS})
endfunction()

# ambrin_use_pch(<target> <host>): the target's sources read the host's precompiled header.
function(ambrin_use_pch target host)
    if(NOT AMBRIN_PRECOMPILED_HEADERS OR NOT TARGET ${host})
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
    get_target_property(_sources ${target} SOURCES)
    get_target_property(_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS _sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_filename_component(_path "${source}" ABSOLUTE BASE_DIR ${_dir})
        if(NOT EXISTS ${_path})
            # Written at build time (embedded data): no JUCE in it.
            set_source_files_properties(${_path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            continue()
        endif()
        file(STRINGS ${_path} _configures REGEX "^#define JUCE_")
        if(_configures)
            # JUCE would come in before the source's own configuration, which it then ignores.
            set_source_files_properties(${_path} TARGET_DIRECTORY ${target} PROPERTIES
                SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()
