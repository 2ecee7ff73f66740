# Every test folder's CTestTestfile reads cmake/AmbrinTestEnvironment.cmake first, so that
# ctest run from any build folder gives its tests the same environment.
function(ambrin_test_environment)
    set(_file ${PROJECT_SOURCE_DIR}/cmake/AmbrinTestEnvironment.cmake)
    get_property(_included DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    if(NOT _file IN_LIST _included)
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
    endif()
endfunction()

# Test programs compile their sources in unity batches of about AMBRIN_UNITY_BATCH files (0: each
# file on its own). A source's batch is picked by a hash of its path, and the number of batches
# only ever doubles as files are added (each batch splits in two): a new file joins one batch
# and never moves two existing files together. Files of one program therefore keep their
# file-local names (anonymous namespace, static) distinct from the other files' (CONTRIBUTING).
set(AMBRIN_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch, about; 0 builds each on its own")

# ambrin_unity_batches(<target> [SOURCES <file>...]): batches the target's .cpp sources, or only
# those named. A source that a test program of the folder has batched keeps its batch there.
function(ambrin_unity_batches target)
    cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
    if(NOT AMBRIN_UNITY_BATCH GREATER 0)
        return()
    endif()
    set(_sources ${A_SOURCES})
    if(NOT A_SOURCES)
        get_target_property(_sources ${target} SOURCES)
    endif()
    list(FILTER _sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH _sources _count)
    if(_count LESS 2)
        return()
    endif()
    set(_batches 1)
    math(EXPR _most "${_batches} * ${AMBRIN_UNITY_BATCH}")
    while(_count GREATER _most)
        math(EXPR _batches "${_batches} * 2")
        math(EXPR _most "${_batches} * ${AMBRIN_UNITY_BATCH}")
    endwhile()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # A batch includes its sources, so GCC takes them for headers and reports each test of a
    # fixture in the file's anonymous namespace (a warning meant for headers only).
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    foreach(source IN LISTS _sources)
        get_source_file_property(_group ${source} UNITY_GROUP)
        if(_group)
            continue()
        endif()
        get_filename_component(_path "${source}" ABSOLUTE)
        file(RELATIVE_PATH _path ${PROJECT_SOURCE_DIR} ${_path})
        string(MD5 _hash "${_path}")
        string(SUBSTRING "${_hash}" 0 6 _hash)
        math(EXPR _batch "0x${_hash} % ${_batches}")
        set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${target}_${_batch}")
    endforeach()
endfunction()

# ambrin_layer_unity_batches(<layer>): a layer's sources in unity batches, but for those that
# compile without the precompiled header (generated data, JUCE configured first, a source kept
# apart from a compiler's false warning): they stay on their own.
function(ambrin_layer_unity_batches target)
    get_target_property(_sources ${target} SOURCES)
    get_target_property(_dir ${target} SOURCE_DIR)
    set(_batched "")
    foreach(source IN LISTS _sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        get_filename_component(_path "${source}" ABSOLUTE BASE_DIR ${_dir})
        get_source_file_property(_skip ${_path} TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
        get_source_file_property(_apart ${_path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        if(_skip OR _apart OR NOT EXISTS ${_path})
            set_source_files_properties(${_path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        else()
            list(APPEND _batched ${_path})
        endif()
    endforeach()
    ambrin_unity_batches(${target} SOURCES ${_batched})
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
    ambrin_use_pch(${A_NAME} ambrin_pch_tests)
    ambrin_unity_batches(${A_NAME})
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
    ambrin_use_pch(${A_NAME} ambrin_pch_tests)
    ambrin_unity_batches(${A_NAME})
    ambrin_test_environment()
    set_target_properties(${A_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
        "/usr/bin/env;TZ=UTC;LIBGL_ALWAYS_SOFTWARE=1;${PROJECT_SOURCE_DIR}/scripts/with-display.sh")
    gtest_discover_tests(${A_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${A_NAME} TIMEOUT 120)
endfunction()
