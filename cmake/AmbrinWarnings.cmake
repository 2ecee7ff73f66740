# The project's own code builds with warnings as errors; JUCE's never does. JUCE's module
# sources are compiled by ambrin_juce and by the plug-in targets (juce_add_plugin), which get
# none of these flags, and its headers reach our code as system headers (ambrin_juce_config),
# so only what we write is checked.
option(AMBRIN_WERROR "Fail the build on a warning in the project's own code" ON)

set(AMBRIN_WARNING_FLAGS -Wall -Wextra -Wshadow)
if(AMBRIN_WERROR)
    list(APPEND AMBRIN_WARNING_FLAGS -Werror)
endif()

# ambrin_own_warnings(<target> [FIXED_SIGNATURES])
#   FIXED_SIGNATURES: the target overrides interfaces whose signatures it cannot change
#   (processors, modules, JUCE callbacks), so unused parameters are not reported.
function(ambrin_own_warnings target)
    cmake_parse_arguments(A "FIXED_SIGNATURES" "" "" ${ARGN})
    target_compile_options(${target} PRIVATE ${AMBRIN_WARNING_FLAGS})
    if(A_FIXED_SIGNATURES)
        target_compile_options(${target} PRIVATE -Wno-unused-parameter)
    endif()
endfunction()

# ambrin_own_source_warnings(<file>... [FIXED_SIGNATURES]): for our sources compiled into a
# target that also compiles JUCE's (the plug-in).
function(ambrin_own_source_warnings)
    cmake_parse_arguments(A "FIXED_SIGNATURES" "" "" ${ARGN})
    set(_flags ${AMBRIN_WARNING_FLAGS})
    if(A_FIXED_SIGNATURES)
        list(APPEND _flags -Wno-unused-parameter)
    endif()
    set_property(SOURCE ${A_UNPARSED_ARGUMENTS} APPEND PROPERTY COMPILE_OPTIONS ${_flags})
endfunction()
