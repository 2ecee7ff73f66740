# JUCE is compiled once into a static library (ambrin_juce) that every program links: the
# plug-in and the stand-alone app, the tools, the tests and the test plug-ins. It carries the
# plug-in's own definitions (the plug-in's name and formats, added by shell/CMakeLists.txt), so
# that the plug-in's JUCE is this one; one module list and one set of configuration flags hold
# for every translation unit.

set(AMBRIN_JUCE_MODULES
    juce_core juce_events juce_data_structures
    juce_audio_basics juce_audio_formats juce_audio_devices juce_audio_processors juce_audio_utils
    juce_graphics juce_gui_basics juce_gui_extra juce_opengl juce_dsp)

set(AMBRIN_JUCE_FLAGS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

set(AMBRIN_JUCE_MODULE_DEFS "")
foreach(m IN LISTS AMBRIN_JUCE_MODULES)
    list(APPEND AMBRIN_JUCE_MODULE_DEFS JUCE_MODULE_AVAILABLE_${m}=1)
endforeach()

pkg_check_modules(AMBRIN_JUCE_SYS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg zlib libpng libjpeg alsa freetype2 fontconfig x11 gl)

# Headers and configuration only: our own static library compiles against this.
add_library(ambrin_juce_config INTERFACE)
get_target_property(_juce_inc juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(ambrin_juce_config SYSTEM INTERFACE ${_juce_inc})
target_compile_definitions(ambrin_juce_config INTERFACE
    ${AMBRIN_JUCE_FLAGS} ${AMBRIN_JUCE_MODULE_DEFS}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)

# The JUCE module sources, compiled once.
add_library(ambrin_juce STATIC)
set_target_properties(ambrin_juce PROPERTIES POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
foreach(m IN LISTS AMBRIN_JUCE_MODULES)
    target_link_libraries(ambrin_juce PRIVATE juce::${m})
endforeach()
target_link_libraries(ambrin_juce
    PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags
    PUBLIC ambrin_juce_config PkgConfig::AMBRIN_JUCE_SYS Threads::Threads ${CMAKE_DL_LIBS} rt)
target_compile_options(ambrin_juce PRIVATE -w)
# The VST3 interfaces that JUCE ships, for the plug-in wrappers compiled outside it.
add_library(ambrin_juce_plugin_client INTERFACE)
target_link_libraries(ambrin_juce_plugin_client INTERFACE ambrin_juce juce::juce_vst3_headers
    juce::juce_recommended_config_flags)
