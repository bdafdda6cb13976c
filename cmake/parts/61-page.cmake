# The editor page (web/): web/build.mjs assembles the sources and the pinned packages into one
# document, build/editor.html, and a C++ source that embeds it in the plug-in. The page tests
# run in headless Chromium under Node's test runner; a small program dumps the plug-in's
# parameter list for their fake plug-in.
find_program(NODE_EXECUTABLE node REQUIRED)
set(TARVIK_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(TARVIK_WEB_INSTALLED ${TARVIK_WEB_DIR}/node_modules/.package-lock.json)
if(NOT EXISTS ${TARVIK_WEB_INSTALLED})
  message(FATAL_ERROR "The editor page's packages are not installed: run `make deps` "
                      "(or `npm ci` in web/).")
endif()

file(GLOB_RECURSE TARVIK_WEB_SOURCES CONFIGURE_DEPENDS ${TARVIK_WEB_DIR}/src/*)
set(TARVIK_EDITOR_HTML ${CMAKE_BINARY_DIR}/editor.html)
set(TARVIK_EDITOR_HTML_CPP ${CMAKE_BINARY_DIR}/generated/TarvikRumoraMK2_EditorHtml.cpp)
add_custom_command(
  OUTPUT ${TARVIK_EDITOR_HTML} ${TARVIK_EDITOR_HTML_CPP}
  COMMAND ${NODE_EXECUTABLE} ${TARVIK_WEB_DIR}/build.mjs --out-dir ${CMAKE_BINARY_DIR}
  DEPENDS ${TARVIK_WEB_SOURCES} ${TARVIK_WEB_DIR}/build.mjs ${TARVIK_WEB_DIR}/package-lock.json
          ${TARVIK_WEB_INSTALLED}
  COMMENT "Assembling the editor page"
  VERBATIM)
target_sources(tarvik_plugin PRIVATE ${TARVIK_EDITOR_HTML_CPP})

# The embedded document and its loading into the web view.
tarvik_add_test(NAME editor_document_tests
  SOURCES tests/plugin/EditorDocumentTest.cpp
  LIBS tarvik_plugin platform_host platform_webview)
target_compile_definitions(editor_document_tests PRIVATE
  TARVIK_EDITOR_HTML_PATH="${TARVIK_EDITOR_HTML}")

# The page tests need no sanitizer build: they test the page, not C++ code.
if(SANITIZE)
  return()
endif()

# The parameter list the page tests' fake plug-in replays, as the plug-in's bridge builds it
# (tarvik-param-list, from the editor fragment).
set(TARVIK_PAGE_TEST_DIR ${CMAKE_BINARY_DIR}/page-test)
set(TARVIK_PARAM_LIST ${TARVIK_PAGE_TEST_DIR}/param-list.json)
add_custom_command(
  OUTPUT ${TARVIK_PARAM_LIST}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVIK_PAGE_TEST_DIR}
  COMMAND sh -c "\"$0\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\""
          $<TARGET_FILE:tarvik-param-list> ${TARVIK_PARAM_LIST}
  DEPENDS tarvik-param-list
  COMMENT "Writing the editor parameter list for the page tests"
  VERBATIM)
add_custom_target(page_test_data ALL DEPENDS ${TARVIK_PARAM_LIST} ${TARVIK_EDITOR_HTML})

# One CTest entry per page test file, so they run in parallel.
file(GLOB TARVIK_PAGE_TESTS CONFIGURE_DEPENDS ${TARVIK_WEB_DIR}/test/*.test.mjs)
foreach(test_file IN LISTS TARVIK_PAGE_TESTS)
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME page_${test_name}
           COMMAND ${NODE_EXECUTABLE} --test ${test_file}
           WORKING_DIRECTORY ${TARVIK_WEB_DIR})
  # A whole file of browser tests: generous, since a busy machine with every test running at
  # once slows a browser several times over; a hang still ends well inside CI's time.
  set_tests_properties(page_${test_name} PROPERTIES
    ENVIRONMENT "TARVIK_EDITOR_HTML=${TARVIK_EDITOR_HTML};TARVIK_PARAM_LIST=${TARVIK_PARAM_LIST}"
    TIMEOUT 600)
endforeach()
