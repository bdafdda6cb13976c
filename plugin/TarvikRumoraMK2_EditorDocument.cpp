#include "plugin/TarvikRumoraMK2_EditorDocument.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/iplug/Base64.h"
#include "plugin/TarvikRumoraMK2.h"

std::vector<char> DecodeEditorDocument(const char* base64, std::size_t maxBytes) {
  std::vector<char> out(maxBytes + 1, '\0');
  if (base64 == nullptr) return out;
  // No more text than maxBytes bytes need; the decoder itself stops at the padding or the NUL.
  const std::size_t textLength = ::strnlen(base64, 4 * (maxBytes / 3 + 1));
  const std::vector<uint8_t> bytes = iplug::Base64Decode(std::string_view(base64, textLength));
  std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), maxBytes));
  return out;
}

// Main thread, each time the editor opens: the web view copies the text, so the buffer goes
// when this returns.
void TarvikRumoraMK2::LoadEditorDocument() {
  const std::vector<char> html = DecodeEditorDocument(kEditorHtmlBase64, kEditorHtmlSize);
  LoadHTML(html.data());
}
