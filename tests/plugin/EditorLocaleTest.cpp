// Numbers the page and the state chunk receive are written with '.' even when the host runs with
// a locale whose decimal separator is a comma: the page would read "SPVFD(2, 0,030612)" as three
// arguments.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "EditorFixture.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

namespace tarvik::test {
namespace {

// Builds the German locale into a temporary folder (nothing is installed system-wide) and makes
// it the process's locale while the object lives.
class ScopedCommaLocale {
 public:
  ScopedCommaLocale() {
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + mFolder.Path() + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    mLocPath.emplace("LOCPATH", mFolder.Path().c_str());
    mActive = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~ScopedCommaLocale() { std::setlocale(LC_ALL, "C"); }
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

  bool Active() const { return mActive; }

 private:
  TempFolder mFolder;
  std::optional<ScopedEnv> mLocPath;
  bool mActive = false;
};

TEST(EditorLocale, NumbersInScriptsAndStateUseAPointUnderACommaLocale) {
  EditorHost e;
  ScopedCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "the de_DE locale cannot be built here";
  char c[16];
  std::snprintf(c, sizeof(c), "%f", 0.5);
  ASSERT_EQ(std::string(c), "0,500000") << "the comma locale is not in effect";

  e.Plug().SendParameterValueFromDelegate(kRoomWidth, 5.0, false);
  EditorAccess::SetMeterValue(e.Plug(), 0.25f);
  e.Tick();
  EXPECT_EQ(e.View().ScriptTexts().at(0), "SPVFD(2, 0.030612)");
  EXPECT_EQ(e.View().TaggedPayloads(kAudioInputLevel), std::vector<std::string>{"0.250000"});

  // The state chunk reads back what it wrote.
  e.Plug().GetParam(kRoomWidth)->Set(5.3);
  iplug::IByteChunk chunk;
  e.Plug().SerializeState(chunk);
  const std::string text(reinterpret_cast<const char*>(chunk.GetData()) + 4,
                         size_t(chunk.Size() - 4));
  EXPECT_NE(text.find(R"({"name":"Room Width","value":5.3})"), std::string::npos) << text;
  e.Plug().GetParam(kRoomWidth)->Set(7.0);
  e.Plug().UnserializeState(chunk, 0);
  EXPECT_EQ(e.Plug().GetParam(kRoomWidth)->Value(), 5.3);
}

}  // namespace
}  // namespace tarvik::test
