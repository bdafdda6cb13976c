# The table of the 47 host parameters (names, preset keys, ranges, defaults); no framework
# dependency, shared by the plug-in, presets, state, tools and tests.
add_library(tarvik_params STATIC plugin/ParameterTable.cpp)
target_include_directories(tarvik_params PUBLIC ${CMAKE_SOURCE_DIR})
