# Adds every .cpp below the calling folder to the system's static library, except files
# under a folder named "plugin" (the plug-in entry point lives only in the plug-in target).
function(ambrin_add_sources)
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER _src EXCLUDE REGEX "/plugin/")
    if(_src)
        target_sources(ambrin_core PRIVATE ${_src})
    endif()
endfunction()

# One GoogleTest executable per area: every .cpp in the calling folder.
# ambrin_add_test_area(NAME <name> [LIBS ...] [ENV VAR=value ...]); ctest label = <name>
function(ambrin_add_test_area)
    cmake_parse_arguments(A "" "NAME" "LIBS;ENV" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(NOT _src)
        return()
    endif()
    add_executable(${A_NAME} ${_src})
    target_link_libraries(${A_NAME} PRIVATE ambrin_test_support ambrin_core ambrin_juce ${A_LIBS})
    target_compile_options(${A_NAME} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    ambrin_discover_tests(${A_NAME} "${A_ENV}" "")
endfunction()

# Registers a test executable's cases with ctest. gtest_discover_tests splits list-valued
# PROPERTIES, so the environment travels through the executor (env VAR=value ... exe).
function(ambrin_discover_tests target env prefix)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;TZ=UTC;${env}")
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_PREFIX "${prefix}"
        PROPERTIES LABELS ${target})
endfunction()

# As ambrin_add_test_area, for tests that open windows with OpenGL: every test process runs on
# an X display of its own (scripts/with-display.sh) with Mesa's software renderer. Tests skip
# when no display can be opened. ctest label = <name>.
function(ambrin_add_display_test_area)
    cmake_parse_arguments(A "" "NAME" "LIBS" ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_executable(${A_NAME} ${_src})
    target_link_libraries(${A_NAME} PRIVATE ambrin_test_support ambrin_core ambrin_juce ${A_LIBS})
    target_compile_options(${A_NAME} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    set_target_properties(${A_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
        "/usr/bin/env;TZ=UTC;LIBGL_ALWAYS_SOFTWARE=1;${PROJECT_SOURCE_DIR}/scripts/with-display.sh")
    gtest_discover_tests(${A_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${A_NAME} TIMEOUT 120)
endfunction()
