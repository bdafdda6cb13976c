# Our own stand-ins for what Linux lacks: the framework subset the plug-in is written against,
# the format glue of the entry points, and OfflineHost (plays the part of a DAW).
add_library(platform_iplug STATIC
  platform/iplug/Base64.cpp
  platform/iplug/IByteChunk.cpp
  platform/iplug/INIPath.cpp
  platform/iplug/JsonNesting.cpp
  platform/iplug/IParam.cpp
  platform/iplug/IPlugAPIBase.cpp
  platform/iplug/IPlugConstants.cpp
  platform/iplug/IPluginBase.cpp
  platform/iplug/IPlugProcessor.cpp
  platform/iplug/MakePlug.cpp
  platform/iplug/Timer.cpp
  platform/iplug/IWebViewImpl.cpp
  platform/iplug/WebViewEditorDelegate.cpp)
target_include_directories(platform_iplug PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(platform_iplug PUBLIC Threads::Threads nlohmann_json::nlohmann_json)

add_library(platform_formats STATIC
  platform/formats/AAXChunk.cpp
  platform/formats/AAXDescription.cpp
  platform/formats/AudioUnitEntry.cpp
  platform/formats/Vst3Factory.cpp
  platform/formats/Vst3State.cpp)
target_link_libraries(platform_formats PUBLIC platform_iplug)

# OfflineHost calls iplug::MakePlug, which the linked plug-in (or test) defines.
add_library(platform_host STATIC platform/host/OfflineHost.cpp)
target_link_libraries(platform_host PUBLIC platform_iplug platform_formats)

# Web views: a recording one for unit tests, and a real browser driven over a pipe.
add_library(platform_webview STATIC
  platform/webview/RecordingWebView.cpp
  platform/webview/LineChannel.cpp
  platform/webview/PipeWebView.cpp)
target_link_libraries(platform_webview PUBLIC platform_iplug)

# The platform layer on its own, with a small test plug-in that defines iplug::MakePlug.
tarvik_add_test(NAME platform_tests
  SOURCES
    tests/platform/TestPlug.cpp
    tests/platform/IParamTest.cpp
    tests/platform/IByteChunkTest.cpp
    tests/platform/JsonNestingTest.cpp
    tests/platform/IPluginBaseTest.cpp
    tests/platform/IPlugAPIBaseTest.cpp
    tests/platform/OfflineHostTest.cpp
    tests/platform/FormatGlueTest.cpp
    tests/platform/MakePlugThreadingTest.cpp
    tests/platform/PlatformMiscTest.cpp
    tests/platform/StateCarriageTest.cpp
    tests/platform/WebViewEditorDelegateTest.cpp
  LIBS platform_host platform_formats platform_webview platform_iplug
       nlohmann_json::nlohmann_json)
