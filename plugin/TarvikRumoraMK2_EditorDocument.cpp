#include "plugin/TarvikRumoraMK2_EditorDocument.h"

#include "plugin/TarvikRumoraMK2.h"

namespace {

// The 6-bit value of a base64 alphabet character, or -1.
int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::vector<char> DecodeEditorDocument(const char* base64, std::size_t maxBytes) {
  std::vector<char> out(maxBytes + 1, '\0');
  std::size_t written = 0;
  unsigned bits = 0;
  int nBits = 0;
  for (const char* p = base64; p && written < maxBytes; ++p) {
    const int sextet = SextetOf(*p);
    if (sextet < 0) break;
    bits = (bits << 6) | unsigned(sextet);
    nBits += 6;
    if (nBits >= 8) {
      nBits -= 8;
      out[written++] = char((bits >> nBits) & 0xFFu);
    }
  }
  return out;
}

// Main thread, each time the editor opens: the web view copies the text, so the buffer goes
// when this returns.
void TarvikRumoraMK2::LoadEditorDocument() {
  const std::vector<char> html = DecodeEditorDocument(kEditorHtmlBase64, kEditorHtmlSize);
  LoadHTML(html.data());
}
