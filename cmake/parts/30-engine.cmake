# The room simulation engine: data model and settings, worker thread, ray tracer, renderer.
add_library(dsp_engine STATIC
            dsplib/AdvancedRoomSimulation.cpp
            dsplib/AdvancedRoomSimulationTracer.cpp
            dsplib/AdvancedRoomSimulationRenderer.cpp)
target_include_directories(dsp_engine PUBLIC ${CMAKE_SOURCE_DIR}/dsplib)
target_link_libraries(dsp_engine PUBLIC dsp_delay Threads::Threads)
# The renderer's echo loop and the tracer's vector path are built per instruction set;
# without contraction into fused multiply-adds every build gives the same output bits.
set_source_files_properties(dsplib/AdvancedRoomSimulationRenderer.cpp
                            dsplib/AdvancedRoomSimulationTracer.cpp PROPERTIES
                            COMPILE_OPTIONS -ffp-contract=off)

tarvik_add_test(NAME engine_tests
                SOURCES tests/dsplib/AdvancedRoomSimulationModelTest.cpp
                        tests/dsplib/AdvancedRoomSimulationTracerTest.cpp
                        tests/dsplib/AdvancedRoomSimulationRendererTest.cpp
                        tests/dsplib/AdvancedRoomSimulationThreadingTest.cpp
                LIBS dsp_engine)

tarvik_add_bench(NAME bench_engine SOURCES bench/bench_engine.cpp LIBS dsp_engine)
tarvik_add_bench(NAME bench_trace_sweep SOURCES bench/bench_trace_sweep.cpp LIBS dsp_engine)
tarvik_add_bench(NAME bench_engine_rooms SOURCES bench/bench_engine_rooms.cpp LIBS dsp_engine)
# Trace times of the factory presets, set up by a plug-in instance.
tarvik_add_bench(NAME bench_trace_presets SOURCES bench/bench_trace_presets.cpp
                 LIBS tarvik_plugin platform_host)
foreach(b bench_engine bench_trace_sweep bench_engine_rooms bench_trace_presets)
  if(TARGET ${b})
    # The benchmarks install batches and take snapshots through the tests' access to the
    # engine's state.
    target_include_directories(${b} PRIVATE ${CMAKE_SOURCE_DIR}/tests/dsplib)
  endif()
endforeach()
