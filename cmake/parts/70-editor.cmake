# The editor side of the plug-in: the bridge to the page, the plug-in's editor callbacks and the
# state chunk; and tarvik-param-list, which prints the parameter list the page receives (the
# page's tests use it).
add_executable(tarvik-param-list tools/paramlist/main.cpp)
target_link_libraries(tarvik-param-list PRIVATE tarvik_plugin)
set_target_properties(tarvik-param-list PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

tarvik_add_test(NAME editor_tests
  SOURCES
    tests/plugin/EditorFixture.cpp
    tests/plugin/EditorBridgeTest.cpp
    tests/plugin/EditorMessagesTest.cpp
    tests/plugin/StateChunkTest.cpp
    tests/plugin/EditorThreadingTest.cpp
    tests/plugin/EditorLocaleTest.cpp
  LIBS tarvik_plugin platform_host platform_webview)
