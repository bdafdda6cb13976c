# The plug-in class TarvikRumoraMK2 (its .cpp files split by concern: identity, parameters,
# processing, state, presets, editor) with its factory and format entry points.
file(GLOB TARVIK_PLUGIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugin/TarvikRumoraMK2*.cpp)
add_library(tarvik_plugin STATIC ${TARVIK_PLUGIN_SOURCES})
target_include_directories(tarvik_plugin PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tarvik_plugin PUBLIC platform_iplug platform_formats tarvik_params
                      tarvik_presets dsp_engine nlohmann_json::nlohmann_json)

# Identity, configuration, entry points and the 47 parameters of the plug-in.
tarvik_add_test(NAME plugin_tests
  SOURCES
    tests/plugin/PluginIdentityTest.cpp
    tests/plugin/PluginParametersTest.cpp
    tests/plugin/PluginConstructionThreadingTest.cpp
  LIBS tarvik_plugin platform_host)
