# Embeds files into the program as C++ byte arrays, generated at configure time.
# ambrin_embed_files(OUTPUT <file.cpp> NAMESPACE <ns> FILES <symbol> <path> [<symbol> <path> ...])
# defines, for each pair, `const unsigned char <ns>::<symbol>[]` and
# `const std::size_t <ns>::<symbol>Size`. The output is rewritten only when its content changes.
function(ambrin_embed_files)
    cmake_parse_arguments(A "" "OUTPUT;NAMESPACE" "FILES" ${ARGN})
    set(_text "// Generated at configure time by cmake/AmbrinEmbed.cmake; do not edit.\n")
    string(APPEND _text "#include <cstddef>\nnamespace ${A_NAMESPACE} {\n")
    list(LENGTH A_FILES _n)
    math(EXPR _last "${_n} - 1")
    foreach(i RANGE 0 ${_last} 2)
        math(EXPR j "${i} + 1")
        list(GET A_FILES ${i} _symbol)
        list(GET A_FILES ${j} _path)
        if(NOT EXISTS "${_path}")
            message(FATAL_ERROR "Embedded file ${_path} is missing: run scripts/install-deps.sh")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_path}")
        file(READ "${_path}" _hex HEX)
        string(LENGTH "${_hex}" _digits)
        math(EXPR _size "${_digits} / 2")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _body "${_hex}")
        string(REGEX REPLACE "((0x..,){16})" "\\1\n" _body "${_body}")
        string(APPEND _text "// ${_path}\nextern const unsigned char ${_symbol}[] = {\n${_body}};\n")
        string(APPEND _text "extern const std::size_t ${_symbol}Size = ${_size};\n")
    endforeach()
    string(APPEND _text "} // namespace ${A_NAMESPACE}\n")
    set(_old "")
    if(EXISTS "${A_OUTPUT}")
        file(READ "${A_OUTPUT}" _old)
    endif()
    if(NOT _old STREQUAL _text)
        file(WRITE "${A_OUTPUT}" "${_text}")
    endif()
endfunction()

# The typefaces the rasteriser draws with, from Debian's font packages.
set(AMBRIN_FONT_DISPLAY "/usr/share/fonts/opentype/bebas-neue/BebasNeue-Regular.otf"
    CACHE FILEPATH "Condensed display face (fonts-bebas-neue)")
set(AMBRIN_FONT_BOLD_SANS "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
    CACHE FILEPATH "Bold sans face (fonts-dejavu-core)")

set(AMBRIN_FONT_XOLONIUM "/usr/share/fonts/truetype/play/Play-Regular.ttf"
    CACHE FILEPATH "Squared display face standing for Xolonium (fonts-play)")

function(ambrin_embed_fonts output)
    ambrin_embed_files(OUTPUT ${output} NAMESPACE ambrin::embeddedfonts
        FILES kDisplayFace "${AMBRIN_FONT_DISPLAY}" kBoldSansFace "${AMBRIN_FONT_BOLD_SANS}")
endfunction()

# The user interface's resource archive: the four typeface entries, written at build time by
# tools/resources (ambrin-resource-archive) and compiled into the target as a byte array.
function(ambrin_embed_resource_archive target)
    set(_dir ${CMAKE_CURRENT_BINARY_DIR})
    foreach(_font "${AMBRIN_FONT_DISPLAY}" "${AMBRIN_FONT_BOLD_SANS}" "${AMBRIN_FONT_XOLONIUM}")
        if(NOT EXISTS "${_font}")
            message(FATAL_ERROR "Font ${_font} is missing: run scripts/install-deps.sh")
        endif()
    endforeach()
    add_custom_command(
        OUTPUT ${_dir}/ResourceArchive.zip ${_dir}/ResourceArchiveData.cpp
        COMMAND ambrin-resource-archive ${_dir}/ResourceArchive.zip ${_dir}/ResourceArchiveData.cpp
            bebasneue.font bebas "${AMBRIN_FONT_DISPLAY}"
            prosto-one.font Prosto-One "${AMBRIN_FONT_BOLD_SANS}"
            xolonium.font Xolonium "${AMBRIN_FONT_XOLONIUM}"
            optima.font Optima "${AMBRIN_FONT_BOLD_SANS}"
        DEPENDS ambrin-resource-archive "${AMBRIN_FONT_DISPLAY}" "${AMBRIN_FONT_BOLD_SANS}" "${AMBRIN_FONT_XOLONIUM}"
        COMMENT "Writing the resource archive"
        VERBATIM)
    # The target is made in another directory: the rule reaches it through a target of its own.
    add_custom_target(${target}_resource_archive DEPENDS ${_dir}/ResourceArchiveData.cpp)
    add_dependencies(${target} ${target}_resource_archive)
    target_sources(${target} PRIVATE ${_dir}/ResourceArchiveData.cpp)
endfunction()
