/*
 * Gathers the plug-in's identity constants so that every format's publication derives from one
 * place. kConfig carries the parameter count, program slots, channel configurations and editor
 * sizes into the format base. The Audio Unit and VST3 identifiers reuse kUniqueID, kMfrID and
 * kVendorVersion, so a change to any of them changes every format's identity together.
 */
#pragma once

// The plug-in's compiled-in identity: the framework configuration handed to the format base, and
// what each format publishes (codes, class information, component descriptions).

#include <array>
#include <cstdint>

#include "platform/formats/AAXDescription.h"
#include "platform/iplug/IPlugConfig.h"
#include "platform/iplug/IPlugConstants.h"
#include "plugin/ParameterTable.h"

inline constexpr const char* kPluginName = "TarvikRumoraMK2";
inline constexpr const char* kMfrName = "Tarvik";
// The editor page shows kVersionText while the formats get this number; nothing derives one from
// the other, so the two must change together.
inline constexpr int kVendorVersion = 0x20000;  // 2.0.0
inline constexpr const char* kVersionText = "2.0.0";
// Also the Audio Unit subtype and the last word of kVST3ClassID.
inline constexpr uint32_t kUniqueID = iplug::FourCC("rAV2");
inline constexpr uint32_t kMfrID = iplug::FourCC("TvRq");
// Startup and preset application record the state in the next free one of these slots when no
// stored preset is applied.
inline constexpr int kNumPresets = 6;  // host program slots
// Three input-output pairs, matching the three EChannelLayout cases and the three rows of
// kAAXTypeIDs.
inline constexpr const char* kChannelIO = "1-1 1-2 2-2";
inline constexpr const char* kBundleIDMacOS = "com.Tarvik.audiounit.TarvikRumoraMK2";
inline constexpr const char* kAppGroupIDMacOS = "group.com.Tarvik.TarvikRumoraMK2";

// Designators must follow Config's member order or this fails to compile. Size limits are a third
// and three times the default (1024/3 ≈ 341, 1024·3 = 3072), and the editor's resize messages are
// clamped to them.
inline constexpr iplug::Config kConfig = {
    .nParams = kNumParams,
    .nPresets = kNumPresets,
    .channelIOStr = kChannelIO,
    .pluginName = kPluginName,
    .productName = kPluginName,
    .mfrName = kMfrName,
    .vendorVersion = kVendorVersion,
    .uniqueID = kUniqueID,
    .mfrID = kMfrID,
    .latency = 0,
    .plugDoesMidiIn = false,
    .plugDoesMidiOut = false,
    .plugDoesMPE = false,
    .plugDoesChunks = true,
    .plugType = 0,  // effect
    .plugHasUI = true,
    .plugWidth = 1024,
    .plugHeight = 768,
    .plugMinWidth = 341,
    .plugMaxWidth = 3072,
    .plugMinHeight = 256,
    .plugMaxHeight = 2304,
    .plugHostResize = false,
#ifdef __APPLE__
    .bundleID = kBundleIDMacOS,
    .appGroupID = kAppGroupIDMacOS,
#else
    .bundleID = "",
    .appGroupID = "",
#endif
};

// ---- Audio Unit ----
inline constexpr const char* kAUViewFactoryClassName = "TarvikRumoraMK2_View";
inline constexpr uint32_t kAUComponentType = iplug::FourCC("aufx");  // effect
inline constexpr uint32_t kAUComponentSubType = kUniqueID;
inline constexpr uint32_t kAUComponentManufacturer = kMfrID;
inline constexpr const char* kAUComponentName = "Tarvik: TarvikRumoraMK2";
inline constexpr int kAUComponentVersion = kVendorVersion;

// ---- VST3 ----
inline constexpr const char* kVST3FactoryVendor = kMfrName;
inline constexpr int kVST3FactoryFlags = 16;  // texts in Unicode
// Four 32-bit words, the last two being the manufacturer and plug-in codes.
inline constexpr std::array<uint32_t, 4> kVST3ClassID = {0xf2aee70d, 0x00de4f4e, kMfrID, kUniqueID};
inline constexpr int32_t kVST3Cardinality = 0x7FFFFFFF;  // many instances
inline constexpr const char* kVST3Category = "Audio Module Class";
inline constexpr uint32_t kVST3ClassFlags = 2;  // simple mode supported
inline constexpr const char* kVST3SubCategories = "Fx";
inline constexpr const char* kVST3SDKVersion = "VST 3.7.12";

// ---- AAX ----
inline constexpr const char* kAAXEffectID = "com.Tarvik.aax.TarvikRumoraMK2";
inline constexpr uint32_t kAAXCategory = 0;

// Native and AudioSuite type IDs, one pair per channel configuration of kChannelIO.
inline constexpr std::array<iplug::aax::TypeIDs, 3> kAAXTypeIDs = {{
    {1, 1, iplug::FourCC("IEF1"), iplug::FourCC("IEA1")},
    {1, 2, iplug::FourCC("IEF2"), iplug::FourCC("IEA2")},
    {2, 2, iplug::FourCC("IEF3"), iplug::FourCC("IEA3")},
}};
