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

# The end-to-end tests drive the editor page in Chromium: no sanitizer build runs them.
if(SANITIZE)
  return()
endif()
file(GLOB TARVIK_E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.test.mjs)
foreach(test_file IN LISTS TARVIK_E2E_TESTS)
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME e2e_${test_name}
           COMMAND ${NODE_EXECUTABLE} --test ${test_file}
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  # As the page tests: a busy machine slows the browser and the host several times over.
  set_tests_properties(e2e_${test_name} PROPERTIES
    ENVIRONMENT "TARVIK_WEBHOST=$<TARGET_FILE:tarvik-webhost>;TARVIK_EDITOR_HTML=${TARVIK_EDITOR_HTML}"
    TIMEOUT 600)
endforeach()
