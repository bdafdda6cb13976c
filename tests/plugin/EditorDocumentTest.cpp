// The embedded editor page: its decoding and its loading into the web view when the editor
// opens.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/OfflineHost.h"
#include "platform/iplug/MakePlug.h"
#include "platform/webview/RecordingWebView.h"
#include "plugin/TarvikRumoraMK2_EditorDocument.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

namespace {

// Binary mode keeps the bytes as stored, so the size can be compared with kEditorHtmlSize; a file
// that cannot be opened reads as empty.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DecodeCase {
  const char* base64;
  std::size_t maxBytes;
  // maxBytes caps the decoded length; the result always has one byte more.
  std::string expected;  // the decoded bytes; the rest of the buffer is zero
};

class DecodeEditorDocumentTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeEditorDocumentTest, DecodesIntoAZeroFilledBufferOneByteLarger) {
  const DecodeCase& c = GetParam();
  const std::vector<char> out = DecodeEditorDocument(c.base64, c.maxBytes);
  // For "TWE=" with maxBytes 5, the output holds 6 bytes: "Ma" followed by four zero bytes.
  ASSERT_EQ(out.size(), c.maxBytes + 1);
  EXPECT_EQ(std::string(out.data(), c.expected.size()), c.expected);
  for (std::size_t i = c.expected.size(); i < out.size(); ++i)
    EXPECT_EQ(out[i], '\0') << "byte " << i;
}

// Decoding ends at padding, at the size limit, or at a character outside the alphabet; "TWFuTWFu"
// with 4 gives "ManM", one byte into the second group.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeEditorDocumentTest,
    ::testing::Values(
        DecodeCase{"", 0, ""},
        DecodeCase{"TWFu", 3, "Man"},
        DecodeCase{"TWE=", 5, "Ma"},        // stops at the padding
        DecodeCase{"TQ==", 1, "M"},
        DecodeCase{"TWFuTWFu", 4, "ManM"},  // stops once the size is reached
        DecodeCase{"TWFu!TWFu", 6, "Man"},  // stops at a character outside the alphabet
        DecodeCase{"+/+/", 3, "\xfb\xff\xbf"},
        DecodeCase{"PCFET0NUWVBFIGh0bWw+", 15, "<!DOCTYPE html>"}));

TEST(EditorDocument, EmbeddedTextIsTheBase64OfTheBuiltDocument) {
  EXPECT_EQ(std::strlen(kEditorHtmlBase64), kEditorHtmlBase64Length);
  // Padded base64 takes 4 characters per started group of 3 bytes: a 15-byte text gives 4 * ((15 +
  // 2) / 3) = 20 characters.
  EXPECT_EQ(kEditorHtmlBase64Length, 4 * ((kEditorHtmlSize + 2) / 3));
  const std::string built = ReadFile(TARVIK_EDITOR_HTML_PATH);
  ASSERT_EQ(built.size(), kEditorHtmlSize);
  // The limit equals the document size, so decoding ends exactly at the document's end.
  const std::vector<char> decoded = DecodeEditorDocument(kEditorHtmlBase64, kEditorHtmlSize);
  EXPECT_EQ(std::string(decoded.data(), kEditorHtmlSize), built);
  EXPECT_EQ(built.rfind("<!DOCTYPE html>", 0), 0u);
}

struct LoadCase {
  iplug::EWebViewPlatform platform;
  int loadsPerOpening;
};

class EditorDocumentLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(EditorDocumentLoadTest, EachOpeningLoadsTheWholeDocument) {
  tarvik::test::TempFolder settings;
  // XDG_DATA_HOME points at the temporary folder so the plug-in's settings land there.
  tarvik::test::ScopedEnv dataHome("XDG_DATA_HOME", settings.Path().c_str());
  OfflineHost::Options options;
  options.editorPlatform = GetParam().platform;
  OfflineHost host(&iplug::MakePlug, options);
  ASSERT_NE(host.Plugin(), nullptr) << host.ConstructionError();
  const std::string built = ReadFile(TARVIK_EDITOR_HTML_PATH);
  RecordingWebView view(*host.Plugin());
  // Two openings show that each one loads the document again: the count rises by loadsPerOpening
  // each time.
  for (int opening = 1; opening <= 2; ++opening) {
    host.OpenEditor(&view);
    EXPECT_EQ(view.DocumentsLoaded(), opening * GetParam().loadsPerOpening);
    // The text handed over ends at the document's end: the zero byte follows its last character.
    EXPECT_EQ(view.LastDocument().size(), kEditorHtmlSize);
    EXPECT_TRUE(view.LastDocument() == built);
    host.CloseEditor();
  }
}

// The macOS web view receives the document twice per opening and the Windows one once.
INSTANTIATE_TEST_SUITE_P(Platforms, EditorDocumentLoadTest,
                         ::testing::Values(LoadCase{iplug::EWebViewPlatform::kMacOS, 2},
                                           LoadCase{iplug::EWebViewPlatform::kWindows, 1}));

}  // namespace
