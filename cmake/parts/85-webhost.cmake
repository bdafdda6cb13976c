# The editor end to end: tarvik-webhost (the real plug-in in OfflineHost, its editor in a real
# browser driven over a pipe), the unit tests of the web-view set-up, and the end-to-end tests
# under Node's test runner.
add_executable(tarvik-webhost tools/webhost/main.cpp tools/webhost/WebHost.cpp)
target_include_directories(tarvik-webhost PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tarvik-webhost PRIVATE tarvik_plugin platform_host platform_webview)
set_target_properties(tarvik-webhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

tarvik_add_test(NAME webview_tests
  SOURCES tests/platform/WebViewSetupTest.cpp
  LIBS platform_webview platform_host platform_iplug)
