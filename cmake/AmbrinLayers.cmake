# The system's code is one static library per layer. A layer links only the layers below it
# and exports only its own folders: its include tree (build/layers/<library>/) holds links to
# them alone, so an include of a layer it does not link fails to compile. Includes stay
# relative to the repository root ("engine/core/NoteFrame.h").
#
# ambrin_layer(<library> FOLDERS <folder>... [LINKS <library>...] [FIXED_SIGNATURES])
#   declares a layer; a folder's subfolders belong to it unless another layer names them.
#   FIXED_SIGNATURES: see ambrin_own_warnings (cmake/AmbrinWarnings.cmake).
# ambrin_add_layers()
#   after the last ambrin_layer: reads each layer folder's CMakeLists.txt and makes the
#   include trees.
# ambrin_add_sources()
#   in a folder's CMakeLists.txt: every .cpp below the folder goes to the layer that owns it
#   (except under a folder named "plugin": the plug-in entry point lives only in the plug-in).

# JUCE's compiled modules, linked after every layer.
add_library(ambrin_juce_link INTERFACE)
target_link_libraries(ambrin_juce_link INTERFACE $<LINK_ONLY:ambrin_juce>)

add_library(ambrin_settings INTERFACE)
target_link_libraries(ambrin_settings INTERFACE ambrin_juce_config ambrin_juce_link PkgConfig::AMBRIN_LIBS
    Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(ambrin_settings INTERFACE
    AMBRIN_VERSION_STRING="${PROJECT_VERSION}")

# The whole system, for the tests, benchmarks and the plug-in.
add_library(ambrin_system INTERFACE)

function(ambrin_layer name)
    cmake_parse_arguments(A "FIXED_SIGNATURES" "" "FOLDERS;LINKS" ${ARGN})
    add_library(${name} STATIC)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    if(A_FIXED_SIGNATURES)
        ambrin_own_warnings(${name} FIXED_SIGNATURES)
    else()
        ambrin_own_warnings(${name})
    endif()
    target_link_libraries(${name} PUBLIC ambrin_settings ${A_LINKS})
    target_include_directories(${name} PUBLIC ${PROJECT_BINARY_DIR}/layers/${name})
    target_link_libraries(ambrin_system INTERFACE ${name})
    foreach(folder IN LISTS A_FOLDERS)
        set_property(GLOBAL APPEND PROPERTY AMBRIN_LAYER_FOLDERS "${folder}")
        set_property(GLOBAL PROPERTY "AMBRIN_LAYER_OF:${folder}" ${name})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY AMBRIN_LAYERS ${name})
    set_property(GLOBAL PROPERTY "AMBRIN_FOLDERS_OF:${name}" ${A_FOLDERS})
endfunction()

# The layer that owns a path relative to the repository root: the one with the longest
# folder containing it; empty when none does.
function(ambrin_layer_of path result)
    get_property(_folders GLOBAL PROPERTY AMBRIN_LAYER_FOLDERS)
    set(_best "")
    set(_best_length 0)
    foreach(folder IN LISTS _folders)
        string(LENGTH "${folder}" _length)
        string(FIND "${path}/" "${folder}/" _at)
        if(_at EQUAL 0 AND _length GREATER _best_length)
            get_property(_best GLOBAL PROPERTY "AMBRIN_LAYER_OF:${folder}")
            set(_best_length ${_length})
        endif()
    endforeach()
    set(${result} "${_best}" PARENT_SCOPE)
endfunction()

# Adds every .cpp below a folder (relative to the repository root) to the layer that owns
# the folder, leaving those below it that another layer owns.
function(_ambrin_add_sources_of folder)
    ambrin_layer_of("${folder}" _own)
    if(NOT _own)
        message(FATAL_ERROR "${folder} belongs to no layer: name it in an ambrin_layer() of CMakeLists.txt")
    endif()
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
    list(FILTER _src EXCLUDE REGEX "/plugin/")
    foreach(file IN LISTS _src)
        file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${file})
        get_filename_component(_dir "${_rel}" DIRECTORY)
        ambrin_layer_of("${_dir}" _layer)
        if(_layer STREQUAL _own)
            target_sources(${_own} PRIVATE ${file})
        endif()
    endforeach()
endfunction()

function(ambrin_add_sources)
    file(RELATIVE_PATH _here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    _ambrin_add_sources_of("${_here}")
endfunction()

# Makes <tree>/<folder> show the folder without the folders of other layers below it: a link
# to the folder itself when no other layer lies below it, else a folder of links to its entries.
function(_ambrin_link_folder tree folder)
    get_property(_folders GLOBAL PROPERTY AMBRIN_LAYER_FOLDERS)
    set(_nested "")
    foreach(other IN LISTS _folders)
        string(FIND "${other}" "${folder}/" _at)
        if(_at EQUAL 0)
            list(APPEND _nested ${other})
        endif()
    endforeach()
    set(_link ${tree}/${folder})
    if(NOT _nested)
        get_filename_component(_parent ${_link} DIRECTORY)
        file(MAKE_DIRECTORY ${_parent})
        if(IS_SYMLINK ${_link})
            file(READ_SYMLINK ${_link} _target)
            if(_target STREQUAL "${PROJECT_SOURCE_DIR}/${folder}")
                return()
            endif()
            file(REMOVE ${_link})
        endif()
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${_link} SYMBOLIC)
        return()
    endif()
    if(IS_SYMLINK ${_link})
        file(REMOVE ${_link})
    endif()
    file(MAKE_DIRECTORY ${_link})
    # Rechecked at build time, so that a new header at this level is seen.
    file(GLOB _entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}
        ${PROJECT_SOURCE_DIR}/${folder}/*)
    foreach(entry IN LISTS _entries)
        if(entry IN_LIST _nested)
            continue()
        elseif(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${entry})
            _ambrin_link_folder(${tree} ${entry})
        elseif(NOT EXISTS ${tree}/${entry})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${entry} ${tree}/${entry} SYMBOLIC)
        endif()
    endforeach()
endfunction()

# An interface library whose include tree shows the given folders, for code outside the
# layers (tests, benchmarks).
function(ambrin_include_tree target)
    add_library(${target} INTERFACE)
    foreach(folder IN LISTS ARGN)
        _ambrin_link_folder(${PROJECT_BINARY_DIR}/layers/${target} ${folder})
    endforeach()
    target_include_directories(${target} INTERFACE ${PROJECT_BINARY_DIR}/layers/${target})
endfunction()

function(ambrin_add_layers)
    get_property(_layers GLOBAL PROPERTY AMBRIN_LAYERS)
    foreach(layer IN LISTS _layers)
        get_property(_folders GLOBAL PROPERTY "AMBRIN_FOLDERS_OF:${layer}")
        foreach(folder IN LISTS _folders)
            _ambrin_link_folder(${PROJECT_BINARY_DIR}/layers/${layer} ${folder})
            if(EXISTS ${PROJECT_SOURCE_DIR}/${folder}/CMakeLists.txt)
                add_subdirectory(${PROJECT_SOURCE_DIR}/${folder} ${PROJECT_BINARY_DIR}/${folder})
            else()
                _ambrin_add_sources_of("${folder}")
            endif()
        endforeach()
    endforeach()
endfunction()
