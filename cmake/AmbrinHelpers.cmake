# Every test folder's CTestTestfile reads cmake/AmbrinTestEnvironment.cmake first, so that
# ctest run from any build folder gives its tests the same environment.
function(ambrin_test_environment)
    set(_file ${PROJECT_SOURCE_DIR}/cmake/AmbrinTestEnvironment.cmake)
    get_property(_included DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    if(NOT _file IN_LIST _included)
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
    endif()
endfunction()

# One GoogleTest executable per area: every .cpp below the calling folder, except in
# subfolders with a CMakeLists.txt of their own (their own areas) and in fixtures/ folders.
# ambrin_add_test_area(NAME <name> [LIBS ...] [ENV VAR=value ...]); ctest label = <name>
function(ambrin_add_test_area)
    cmake_parse_arguments(A "" "NAME" "LIBS;ENV" ${ARGN})
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER _src EXCLUDE REGEX "/fixtures/")
    file(GLOB_RECURSE _areas CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt")
    list(REMOVE_ITEM _areas "${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt")
    foreach(area IN LISTS _areas)
        get_filename_component(_dir "${area}" DIRECTORY)
        list(FILTER _src EXCLUDE REGEX "^${_dir}/")
    endforeach()
    if(NOT _src)
        return()
    endif()
    add_executable(${A_NAME} ${_src})
    target_link_libraries(${A_NAME} PRIVATE ambrin_test_support ambrin_system ambrin_juce ${A_LIBS})
    ambrin_own_warnings(${A_NAME} FIXED_SIGNATURES)
    ambrin_discover_tests(${A_NAME} "${A_ENV}" "")
endfunction()

# Registers a test executable's cases with ctest. gtest_discover_tests splits list-valued
# PROPERTIES, so the environment travels through the executor (env VAR=value ... exe).
function(ambrin_discover_tests target env prefix)
    ambrin_test_environment()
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
    target_link_libraries(${A_NAME} PRIVATE ambrin_test_support ambrin_system ambrin_juce ${A_LIBS})
    ambrin_own_warnings(${A_NAME} FIXED_SIGNATURES)
    ambrin_test_environment()
    set_target_properties(${A_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
        "/usr/bin/env;TZ=UTC;LIBGL_ALWAYS_SOFTWARE=1;${PROJECT_SOURCE_DIR}/scripts/with-display.sh")
    gtest_discover_tests(${A_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${A_NAME} TIMEOUT 120)
endfunction()
