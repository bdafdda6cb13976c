// The state chunk: its exact bytes, round trips through each format's carriage, and chunks a
// host (or a damaged project) may hand back.

#include <cstring>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "NestedJson.h"
#include "platform/formats/AAXChunk.h"
#include "platform/formats/AudioUnitEntry.h"
#include "platform/formats/Vst3State.h"

namespace tarvik::test {
namespace {

// Writes the length as four bytes, low byte first, the order the chunk header uses. Casting to
// uint32_t first means -1 comes out as FF FF FF FF and 0x7FFFFFFF keeps its top byte 7F. For
// example, 300 gives 2C 01 00 00.
std::string LengthBytes(int32_t length) {
  const auto u = uint32_t(length);
  return {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
}

// A chunk holding text with its length in front.
std::string Chunk(const std::string& text) {
  // Puts the text's own byte count in front of it, so a well-formed chunk always has L equal to
  // the text size. The other helpers use this layout to build damaged headers.
  return LengthBytes(int32_t(text.size())) + text;
}

// Copies the raw bytes into a chunk so UnserializeState reads them just as a host would hand them
// over. Embedded NULs go in too, because the size is passed explicitly.
iplug::IByteChunk ToChunk(const std::string& bytes) {
  iplug::IByteChunk chunk;
  chunk.PutBytes(bytes.data(), int(bytes.size()));
  return chunk;
}

// Takes the chunk's whole contents, NULs included, since the string is built from the size and not
// from a terminator.
std::string Bytes(const iplug::IByteChunk& chunk) {
  return std::string(reinterpret_cast<const char*>(chunk.GetData()), size_t(chunk.Size()));
}

// Uses EXPECT_TRUE instead of ASSERT_TRUE because gtest's ASSERT macros cannot return a value from
// a non-void function. Whatever bytes were written are returned even when serializing fails.
std::string Serialized(const TarvikRumoraMK2& plug) {
  iplug::IByteChunk chunk;
  EXPECT_TRUE(plug.SerializeState(chunk));
  return Bytes(chunk);
}

// Values no simple decimal writes exactly, inside every parameter's range.
void SetAwkwardValues(TarvikRumoraMK2& plug) {
  // A continuous parameter i gets the fraction (i+1)/49 of its range plus 1e-12*i. For i = 0 on a
  // 0..100 range that is 100/49, about 2.0408, which no short decimal writes exactly. Stepped
  // parameters take their maximum, so any rounding by the step cannot alter them.
  for (int i = 0; i < kNumParams; ++i) {
    iplug::IParam& p = *plug.GetParam(i);
    p.Set(p.GetStepped() ? p.GetMax() : p.GetMin() + (p.GetMax() - p.GetMin()) * (i + 1) / 49.0 +
                                            1e-12 * i);
  }
}

TEST(StateChunk, DefaultsAreWrittenExactly) {
  ScopedSettingsFolder settings;
  auto plug = MakePlugin();
  // The first four bytes must be the length of everything after them.
  const std::string bytes = Serialized(*plug);
  ASSERT_GT(bytes.size(), 4u);
  const std::string text = bytes.substr(4);
  EXPECT_EQ(bytes.substr(0, 4), LengthBytes(int32_t(text.size())));
  // rfind with start position 0 can only match at index 0, so it returns 0 exactly when the text
  // begins with this prefix.
  EXPECT_EQ(text.rfind(R"({"params":[{"name":"Listening mode","value":0.0},)"
                       R"({"name":"Dry/Wet","value":50.0},{"name":"Room Width","value":5.0},)",
                       0),
            0u)
      << text;
  // The text must end with the last parameter, then "roomPreset" written as "default" when no room
  // preset is set, then the version.
  const std::string end = R"(,{"name":"Head Z","value":50.0}],"roomPreset":"default","version":"2.0.0"})";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  // Saving changes nothing: the same bytes again.
  EXPECT_EQ(Serialized(*plug), bytes);
}

TEST(StateChunk, RoundTripThroughTheVst3StreamRestoresEveryValueExactly) {
  ScopedSettingsFolder settings;
  OfflineHost a;
  auto& first = *a.PluginAs<TarvikRumoraMK2>();
  first.ApplyPresetByName("Hall: Castle");
  SetAwkwardValues(first);
  a.SetBypassed(true);
  const std::vector<uint8_t> saved = a.SaveState();
  // The block, then the bypass flag.
  const std::string block = Serialized(first);
  // The VST3 stream is the serialized block followed by a four-byte bypass flag, here 1 because
  // the host was bypassed.
  ASSERT_EQ(saved.size(), block.size() + 4);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + long(block.size())), block);
  EXPECT_EQ(std::string(saved.end() - 4, saved.end()), LengthBytes(1));

  OfflineHost b;
  auto& second = *b.PluginAs<TarvikRumoraMK2>();
  // Restores the stream into a second, fresh host.
  ASSERT_TRUE(b.RestoreState(saved));
  EXPECT_TRUE(b.Bypassed());
  for (int i = 0; i < kNumParams; ++i) {
    // Compares with exact equality: the text must carry every bit of the awkward values, not just
    // a close decimal.
    EXPECT_EQ(second.GetParam(i)->Value(), first.GetParam(i)->Value()) << i;
  }
  EXPECT_EQ(second.GetCurrentPresetName(), "Hall: Castle");
  // Saving the restored host reproduces the original stream byte for byte.
  EXPECT_EQ(b.SaveState(), saved);

  // No room preset is saved as "default" and read back as none.
  first.ApplyPresetByName("default");
  // The first host now has no room preset, so its block says "default". Restoring that into b must
  // clear b's "Hall: Castle" name rather than keep it or set a preset literally named "default".
  ASSERT_TRUE(b.RestoreState(a.SaveState()));
  EXPECT_EQ(second.GetCurrentPresetName(), "");
}

TEST(StateChunk, Vst3FindsTheBypassFlagRightAfterTheText) {
  const struct {
    const char* what;
    std::string block;  // followed by the bypass flag 1
    bool restored;
  } cases[] = {
      {"plain", Chunk(R"({"roomPreset":"A"})"), true},
      // The text ends at the NUL, the flag still lies after all L bytes.
      {"NUL inside", Chunk(std::string(R"({"roomPreset":"A"})") + '\0' + "rest"), true},
      {"length past the end", LengthBytes(1000) + R"({"roomPreset":"A"})", false},
      {"negative length", LengthBytes(-1) + R"({"roomPreset":"A"})", false},
      {"zero length", LengthBytes(0), false},
      {"no length", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedSettingsFolder settings;
    OfflineHost host;
    // Each case gets the bypass flag 1 appended. A restore only finds the flag at offset 4 + L, so
    // it can succeed only when L is positive and the flag's four bytes lie after the text.
    const std::string stream = c.block + LengthBytes(1);
    EXPECT_EQ(host.RestoreState(std::vector<uint8_t>(stream.begin(), stream.end())), c.restored);
    // When the restore fails the flag is never read, so the fresh host stays unbypassed.
    EXPECT_EQ(host.Bypassed(), c.restored);
  }
}

TEST(StateChunk, AudioUnitAndAaxCarryTheSameBlock) {
  ScopedSettingsFolder settings;
  OfflineHost a;
  auto& first = *a.PluginAs<TarvikRumoraMK2>();
  SetAwkwardValues(first);
  const std::string block = Serialized(first);

  iplug::AUClassInfo info;
  // The Audio Unit dictionary must carry the same bytes as SerializeState, under this plug-in's
  // subtype.
  ASSERT_EQ(iplug::IPlugAU::GetState(first, info), iplug::kNoErr);
  ASSERT_TRUE(info.data);
  EXPECT_EQ(std::string(info.data->begin(), info.data->end()), block);
  EXPECT_EQ(info.subtype, iplug::FourCC("rAV2"));
  EXPECT_EQ(info.name, "Empty");  // the program the constructor recorded

  std::vector<uint8_t> aax;
  // AAX hands out the block only for this plug-in's chunk ID; any other ID is refused with an
  // invalid-ID error.
  EXPECT_EQ(iplug::aax::GetChunk(first, iplug::FourCC("rAV2"), aax), iplug::aax::kSuccess);
  EXPECT_EQ(std::string(aax.begin(), aax.end()), block);
  EXPECT_EQ(iplug::aax::GetChunk(first, iplug::FourCC("xxxx"), aax),
            iplug::aax::kErrorInvalidChunkID);

  OfflineHost b;
  auto& second = *b.PluginAs<TarvikRumoraMK2>();
  // Restoring the dictionary into another instance must reproduce the block exactly.
  EXPECT_EQ(iplug::IPlugAU::SetState(second, info), iplug::kNoErr);
  EXPECT_EQ(Serialized(second), block);

  OfflineHost c;
  auto& third = *c.PluginAs<TarvikRumoraMK2>();
  EXPECT_EQ(iplug::aax::SetChunk(third, iplug::FourCC("rAV2"), aax.data(), uint32_t(aax.size())),
            iplug::aax::kSuccess);
  EXPECT_EQ(Serialized(third), block);
  // A chunk restored through AAX notifies the host once per parameter.
  EXPECT_EQ(c.ParamChangeNotifications().size(), size_t(kNumParams));

  // Another plug-in's dictionary, and a block that cannot be read, fail the Audio Unit restore.
  iplug::AUClassInfo other = info;
  other.subtype = iplug::FourCC("xxxx");
  EXPECT_EQ(iplug::IPlugAU::SetState(second, other), iplug::kInvalidPropertyValueError);
  other = info;
  // Two bytes are too short to be read as a block, so restoring them fails.
  other.data = std::vector<uint8_t>{1, 2};
  EXPECT_EQ(iplug::IPlugAU::SetState(second, other), iplug::kInvalidPropertyValueError);
  EXPECT_EQ(iplug::aax::SetChunk(third, iplug::FourCC("rAV2"), "\1\2", 2),
            iplug::aax::kErrorInvalidChunk);
}

TEST(StateChunk, NameThatIsNotUtf8IsWrittenReplacedAndStaysReadable) {
  ScopedSettingsFolder settings;
  auto plug = MakePlugin();
  // The name ends in the lone byte 0xE9, which is not valid UTF-8.
  EditorAccess::SetCurrentPresetName(*plug, "Caf\xe9");
  const iplug::IByteChunk chunk = ToChunk(Serialized(*plug));
  auto other = MakePlugin();
  // The whole chunk is consumed. The bad byte was written as U+FFFD, which is the three bytes EF
  // BF BD in UTF-8.
  EXPECT_EQ(other->UnserializeState(chunk, 0), chunk.Size());
  EXPECT_EQ(other->GetCurrentPresetName(), "Caf\xef\xbf\xbd");
}

// What a restore makes of texts a host may hand back. The plug-in starts with Room Width 5,
// Dry/Wet 50 and the room preset "Start".
TEST(StateChunk, HostileChunksAreReadAsFarAsTheyGoAndNeverReportedWhole) {
  // The "wide" document sets Room Width to 10, so the width check shows whether the params array
  // was read at all.
  const std::string wide = R"({"params":[{"name":"Room Width","value":10.0}]})";
  // A good document with a member nested `depth` levels below the top.
  const auto wideNested = [&](int depth) {
    // Drops the final brace and adds an "extra" member holding depth nested arrays. With the
    // enclosing object that is depth + 1 levels: wideNested(64) gives 65 levels, one more than the
    // 64 that "other key nested 64 levels deep" shows is still accepted.
    return wide.substr(0, wide.size() - 1) + R"(,"extra":)" + NestedArrays(depth) + "}";
  };
  const struct {
    const char* what;
    std::string bytes;
    int startPos;
    int result;  // -2: the text's end (startPos + 4 + L)
    double width, dryWet, mode;
    const char* name;
    bool fallback;     // the state was recorded as a host program and the name cleared
    bool handlersRun;  // all 47 handlers ran
  } cases[] = {
      {"empty object", Chunk("{}"), 0, -2, 5, 50, 0, "Start", false, true},
      {"null", Chunk("null"), 0, -2, 5, 50, 0, "Start", false, true},
      {"one parameter", Chunk(wide), 0, -2, 10, 50, 0, "Start", false, true},
      {"at an offset", "xyz" + Chunk(wide), 3, -2, 10, 50, 0, "Start", false, true},
      {"trailing bytes", Chunk(wide) + "XYZ", 0, -2, 10, 50, 0, "Start", false, true},
      {"name in other case, value a string",
       Chunk(R"({"params":[{"name":"dry/wet","value":"x"}]})"), 0, -2, 5, 50, 0, "Start", false,
       true},
      {"duplicate names, the last wins",
       Chunk(R"({"params":[{"name":"Room Width","value":10},{"name":"Room Width","value":20}]})"),
       0, -2, 20, 50, 0, "Start", false, true},
      {"integer value", Chunk(R"({"params":[{"name":"Dry/Wet","value":20}]})"), 0, -2, 5, 20, 0,
       "Start", false, true},
      {"clamped and stepped",
       Chunk(R"({"params":[{"name":"Room Width","value":250},{"name":"Listening mode","value":0.6}]})"),
       0, -2, 100, 50, 1, "Start", false, true},
      {"room preset", Chunk(R"({"roomPreset":"Hall: Castle"})"), 0, -2, 5, 50, 0, "Hall: Castle",
       false, true},
      {"room preset default", Chunk(R"({"roomPreset":"default"})"), 0, -2, 5, 50, 0, "", false,
       true},
      {"room preset empty", Chunk(R"({"roomPreset":""})"), 0, -2, 5, 50, 0, "", false, true},
      {"other keys", Chunk(R"({"version":"9.9.9","extra":[1,2]})"), 0, -2, 5, 50, 0, "Start",
       false, true},
      {"params empty object", Chunk(R"({"params":{}})"), 0, -2, 5, 50, 0, "Start", false, true},
      {"other key nested 64 levels deep", Chunk(R"({"extra":)" + NestedArrays(63) + "}"), 0, -2, 5,
       50, 0, "Start", false, true},
      {"params null", Chunk(R"({"params":null})"), 0, -2, 5, 50, 0, "Start", false, true},
      // Read up to the fault: earlier values stay and the engine follows them.
      {"value true after a good one",
       Chunk(R"({"params":[{"name":"Room Width","value":10},{"name":"Dry/Wet","value":true}]})"),
       0, -2, 10, 50, 0, "", true, true},
      {"room preset a number", Chunk(R"({"params":[{"name":"Dry/Wet","value":20}],"roomPreset":5})"),
       0, -2, 5, 20, 0, "", true, true},
      {"matching name without value", Chunk(R"({"params":[{"name":"Room Width"}]})"), 0, -2, 5, 50,
       0, "", true, false},
      {"element null", Chunk(R"({"params":[null]})"), 0, -2, 5, 50, 0, "", true, false},
      {"element without name", Chunk(R"({"params":[{"value":1}]})"), 0, -2, 5, 50, 0, "", true,
       false},
      {"name a number", Chunk(R"({"params":[{"name":2,"value":1}]})"), 0, -2, 5, 50, 0, "", true,
       false},
      {"params a number", Chunk(R"({"params":5})"), 0, -2, 5, 50, 0, "", true, false},
      {"params a string", Chunk(R"({"params":"Room Width"})"), 0, -2, 5, 50, 0, "", true, false},
      {"params an object", Chunk(R"({"params":{"Room Width":10}})"), 0, -2, 5, 50, 0, "", true,
       false},
      {"root an array", Chunk("[]"), 0, -2, 5, 50, 0, "", true, false},
      {"not JSON", Chunk("{"), 0, -2, 5, 50, 0, "", true, false},
      {"comment", Chunk("{} // saved"), 0, -2, 5, 50, 0, "", true, false},
      {"other key nested 65 levels deep", Chunk(wideNested(64)), 0, -2, 5, 50, 0, "", true, false},
      {"other key nested 100,000 levels deep", Chunk(wideNested(100000)), 0, -2, 5, 50, 0, "", true,
       false},
      {"number too large", Chunk(R"({"params":[{"name":"Room Width","value":1e400}]})"), 0, -2, 5,
       50, 0, "", true, false},
      {"NUL inside the JSON", Chunk(std::string(R"({"params")") + '\0' + R"(:[]})"), 0, -2, 5, 50,
       0, "", true, false},
      {"NUL after complete JSON", Chunk(wide + '\0' + "junk"), 0, -2, 10, 50, 0, "Start", false,
       true},
      {"fewer than four bytes", std::string("\x02\x00", 2), 0, -1, 5, 50, 0, "", true, false},
      {"start beyond the end", Chunk(wide), 100, -1, 5, 50, 0, "", true, false},
      {"negative start", Chunk(wide), -4, -1, 5, 50, 0, "", true, false},
      {"negative length", LengthBytes(-5) + wide, 0, -1, 5, 50, 0, "", true, false},
      {"length past the end", LengthBytes(int32_t(wide.size() + 1)) + wide, 0, -1, 5, 50, 0, "",
       true, false},
      {"largest length", LengthBytes(0x7FFFFFFF) + wide, 0, -1, 5, 50, 0, "", true, false},
      {"zero length", LengthBytes(0) + wide, 0, -1, 5, 50, 0, "", true, false},
  };
  ScopedSettingsFolder settings;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // HandlerSpy records every parameter-change call, with its source and whether it came from the
    // UI.
    auto plug = MakePlugin<HandlerSpy>();
    EditorAccess::SetCurrentPresetName(*plug, "Start");
    // Counted before the restore: a fallback must add exactly one initialised program slot.
    const int slots = InitialisedProgramSlots(*plug);
    // Clears earlier calls so only the restore's calls are counted.
    plug->calls.clear();

    const iplug::IByteChunk chunk = ToChunk(c.bytes);
    int32_t length = 0;
    // The header length is needed only for the -2 cases, all of which have a readable header. The
    // -1 cases fix the expected value themselves.
    chunk.GetInt32(length, c.startPos);
    const int expected = c.result == -2 ? c.startPos + 4 + length : c.result;
    EXPECT_EQ(plug->UnserializeState(chunk, c.startPos), expected);

    EXPECT_EQ(plug->GetParam(kRoomWidth)->Value(), c.width);
    EXPECT_EQ(plug->GetParam(kDryWet)->Value(), c.dryWet);
    EXPECT_EQ(plug->GetParam(kListeningMode)->Value(), c.mode);
    EXPECT_EQ(plug->GetCurrentPresetName(), c.name);
    EXPECT_EQ(InitialisedProgramSlots(*plug), slots + (c.fallback ? 1 : 0));
    std::vector<int> handled;
    for (const auto& call : plug->calls) {
      // Only the non-UI calls from a preset recall are collected, and they must name every
      // parameter once, in index order.
      if (!call.ui && call.source == iplug::kPresetRecall) handled.push_back(call.paramIdx);
    }
    std::vector<int> all(kNumParams);
    for (int i = 0; i < kNumParams; ++i) all[size_t(i)] = i;
    EXPECT_EQ(handled, c.handlersRun ? all : std::vector<int>{});
    // When the handlers run, there are exactly two calls per parameter, one of which is the non-UI
    // recall counted above. A failed or partial read runs none.
    EXPECT_EQ(plug->calls.size(), c.handlersRun ? size_t(2 * kNumParams) : 0u);
  }
}

TEST(StateChunk, RestoreRefreshesThePageAndTheHostCallRefreshesItAgain) {
  EditorHost e;
  const iplug::IByteChunk chunk = ToChunk(Chunk(R"({"params":[{"name":"Dry/Wet","value":20}]})"));
  e.Plug().UnserializeState(chunk, 0);
  // The handlers of the three room dimensions send the room numbers.
  std::vector<int> expected = {kRoomSimData, kRoomSimData, kRoomSimData};
  // After the three room messages come one message tagged 100 per parameter, then the plug-in info
  // and the room numbers again.
  expected.insert(expected.end(), kNumParams, 100);
  expected.push_back(kMsgPlugInfo);
  expected.push_back(kRoomSimData);
  EXPECT_EQ(e.ReceivedTags(), expected);
  // The page receives Dry/Wet 20 as the six-decimal string "0.200000", not as 20.
  EXPECT_EQ(e.ReceivedValues()[kDryWet].second, "0.200000");

  e.View().ClearScripts();
  e.Plug().OnRestoreState();
  // The host's OnRestoreState repeats the refresh without the three messages sent by the room
  // handlers, then asks for the preset list.
  expected.erase(expected.begin(), expected.begin() + 3);
  expected.push_back(kMsgGetPresetList);
  EXPECT_EQ(e.ReceivedTags(), expected);
}

}  // namespace
}  // namespace tarvik::test
