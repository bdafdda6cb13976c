# tools/render: the command-line host. The library holds the pieces (options, demo signal,
# file input and output, the render loop) so tests can call them directly; the executable
# `tarvik-render` is written to the build folder's root.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

add_library(tarvik_render_lib STATIC
  tools/render/AudioFile.cpp
  tools/render/DemoSignal.cpp
  tools/render/NameMatch.cpp
  tools/render/RenderCommand.cpp
  tools/render/Renderer.cpp
  tools/render/RenderOptions.cpp
  tools/render/TerminalText.cpp)
target_include_directories(tarvik_render_lib PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tarvik_render_lib PUBLIC tarvik_params tarvik_plugin tarvik_presets platform_host
                      PkgConfig::SNDFILE)

add_executable(tarvik-render tools/render/main.cpp)
target_link_libraries(tarvik-render PRIVATE tarvik_render_lib)
set_target_properties(tarvik-render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

tarvik_add_test(NAME render_tests
  SOURCES tests/tools/RenderOptionsTest.cpp tests/tools/AudioFileTest.cpp
          tests/tools/DemoSignalTest.cpp tests/tools/NameMatchTest.cpp
          tests/tools/RenderCommandTest.cpp tests/tools/RendererTest.cpp
          tests/tools/TerminalTextTest.cpp
  LIBS tarvik_render_lib)
target_compile_definitions(render_tests PRIVATE
  TARVIK_RENDER_BINARY="$<TARGET_FILE:tarvik-render>")
add_dependencies(render_tests tarvik-render)
