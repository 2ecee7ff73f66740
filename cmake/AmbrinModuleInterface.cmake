# Writes the self-contained module interface header: ROOT_HEADER with every header of the
# source tree that it includes inlined once, in include order, and no "#pragma once" of its
# own parts.
#
# cmake -DSOURCE_ROOT=... -DROOT_HEADER=engine/modules/ModuleInterface.h -DOUTPUT=.../Orvalis.h -P this

cmake_minimum_required(VERSION 3.25)

function(ambrin_inline_header header result)
    get_property(_seen GLOBAL PROPERTY AMBRIN_INLINED_HEADERS)
    if(header IN_LIST _seen)
        set(${result} "" PARENT_SCOPE)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY AMBRIN_INLINED_HEADERS "${header}")
    file(READ "${SOURCE_ROOT}/${header}" _text)
    # Only include lines of the code count, not examples inside comments.
    set(_text "\n${_text}")
    string(REGEX REPLACE "#pragma once[^\n]*\n" "" _text "${_text}")
    string(REGEX MATCHALL "\n#include \"[^\"]+\"" _includes "${_text}")
    foreach(_line IN LISTS _includes)
        string(REGEX REPLACE "\n#include \"([^\"]+)\"" "\\1" _name "${_line}")
        ambrin_inline_header("${_name}" _inner)
        string(REPLACE "${_line}" "\n${_inner}" _text "${_text}")
    endforeach()
    set(${result} "// ---- ${header}\n${_text}" PARENT_SCOPE)
endfunction()

ambrin_inline_header("${ROOT_HEADER}" _body)
file(WRITE "${OUTPUT}.tmp" "#pragma once\n// Generated from ${ROOT_HEADER}; do not edit.\n${_body}\n// Module sources name the interface without its namespace.\nusing namespace ambrin;\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
