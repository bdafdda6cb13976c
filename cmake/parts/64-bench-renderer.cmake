# Renderer benchmark on batches the plug-in traces (default room, the largest batch, a
# synthetic 14000-echo batch), steady and crossfading, per instruction-set build.
tarvik_add_bench(NAME bench_renderer SOURCES bench/bench_renderer.cpp
                 LIBS tarvik_plugin platform_host)
if(TARGET bench_renderer)
  # Batches are installed through the tests' access to the engine's state.
  target_include_directories(bench_renderer PRIVATE ${CMAKE_SOURCE_DIR}/tests/dsplib)
endif()
