// How each format carries the plug-in's state block, with the small test plug-in (its block is
// three 32-bit values).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/formats/AudioUnitEntry.h"
#include "platform/formats/Vst3State.h"
#include "tests/platform/TestPlug.h"

namespace {

std::unique_ptr<TestPlug> MakeTestPlug() {
  return std::unique_ptr<TestPlug>(static_cast<TestPlug*>(iplug::MakePlug(nullptr)));
}

TEST(Vst3State, BypassFlagFollowsTheBlockAndIsReadWhereTheBlockEnds) {
  auto source = MakeTestPlug();
  source->GetParam(1)->Set(42.0);
  iplug::vst3::MemoryStream saved;
  ASSERT_EQ(iplug::vst3::GetState(*source, true, saved), iplug::vst3::kResultOk);
  ASSERT_EQ(saved.Bytes().size(), 16u);  // 12 bytes of values, 4 of the flag

  // Whatever follows the flag is not read; a stream that ends inside the flag fails without
  // OnRestoreState.
  std::vector<uint8_t> longer = saved.Bytes();
  longer.insert(longer.end(), {9, 9, 9});
  std::vector<uint8_t> cut = saved.Bytes();
  cut.resize(14);
  const struct {
    std::vector<uint8_t> bytes;
    bool ok;
  } cases[] = {{saved.Bytes(), true}, {longer, true}, {cut, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    auto target = MakeTestPlug();
    iplug::vst3::MemoryStream stream(c.bytes);
    bool bypassed = false;
    EXPECT_EQ(iplug::vst3::SetState(*target, stream, bypassed) == iplug::vst3::kResultOk, c.ok);
    EXPECT_EQ(bypassed, c.ok);
    EXPECT_EQ(target->restores.load(), c.ok ? 1 : 0);
    EXPECT_EQ(stream.tell(), c.ok ? 16 : 14);
  }
}

TEST(AudioUnitState, NamedProgramIsRestoredFirstThenTheBlock) {
  auto plug = MakeTestPlug();
  plug->GetParam(1)->Set(10.0);
  plug->MakeDefaultPreset("Prog", 1);  // slot 0 holds Width 10
  plug->GetParam(1)->Set(20.0);
  iplug::AUClassInfo info;
  ASSERT_EQ(iplug::IPlugAU::GetState(*plug, info), iplug::kNoErr);
  EXPECT_EQ(info.name, "Prog");
  EXPECT_EQ(info.version, 0x10203);
  EXPECT_EQ(info.type, iplug::FourCC("aufx"));
  EXPECT_EQ(info.manufacturer, iplug::FourCC("Mkr1"));

  plug->GetParam(1)->Set(30.0);
  EXPECT_EQ(iplug::IPlugAU::SetState(*plug, info), iplug::kNoErr);
  EXPECT_EQ(plug->GetParam(1)->Value(), 20.0);
  EXPECT_EQ(plug->restores.load(), 2);  // the program's restore, then the block's

  // The dictionary must name the plug-in and carry a block the plug-in reads.
  const auto broken = [&](auto change) {
    iplug::AUClassInfo copy = info;
    change(copy);
    return iplug::IPlugAU::SetState(*plug, copy);
  };
  EXPECT_EQ(broken([](auto& i) { i.name.reset(); }), iplug::kInvalidPropertyValueError);
  EXPECT_EQ(broken([](auto& i) { i.version.reset(); }), iplug::kInvalidPropertyValueError);
  EXPECT_EQ(broken([](auto& i) { i.type = iplug::FourCC("aumu"); }),
            iplug::kInvalidPropertyValueError);
  EXPECT_EQ(broken([](auto& i) { i.manufacturer = 0u; }), iplug::kInvalidPropertyValueError);
  const int restores = plug->restores.load();
  EXPECT_EQ(broken([](auto& i) { i.data.reset(); }), iplug::kInvalidPropertyValueError);
  EXPECT_EQ(plug->restores.load(), restores + 1);  // only the program's
}

}  // namespace
