# Our own stand-ins for what Linux lacks: the framework subset the plug-in is written against,
# the format glue of the entry points, and OfflineHost (plays the part of a DAW).
add_library(platform_iplug STATIC
  platform/iplug/IByteChunk.cpp
  platform/iplug/INIPath.cpp
  platform/iplug/IParam.cpp
  platform/iplug/IPlugAPIBase.cpp
  platform/iplug/IPlugConstants.cpp
  platform/iplug/IPluginBase.cpp
  platform/iplug/IPlugProcessor.cpp
  platform/iplug/MakePlug.cpp
  platform/iplug/Timer.cpp
  platform/iplug/WebViewEditorDelegate.cpp)
target_include_directories(platform_iplug PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(platform_iplug PUBLIC Threads::Threads)

add_library(platform_formats STATIC
  platform/formats/AAXDescription.cpp
  platform/formats/AudioUnitEntry.cpp
  platform/formats/Vst3Factory.cpp)
target_link_libraries(platform_formats PUBLIC platform_iplug)

# OfflineHost calls iplug::MakePlug, which the linked plug-in (or test) defines.
add_library(platform_host STATIC platform/host/OfflineHost.cpp)
target_link_libraries(platform_host PUBLIC platform_iplug)
