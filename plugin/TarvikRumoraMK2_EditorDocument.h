#pragma once

// The editor page, embedded at build time (web/build.mjs generates the definitions from the
// page sources): the standard base64 text of the document's UTF-8 bytes, ending in a NUL, and
// the document's size in bytes.

#include <cstddef>
#include <vector>

extern const char kEditorHtmlBase64[];
extern const std::size_t kEditorHtmlBase64Length;  // characters before the NUL
extern const std::size_t kEditorHtmlSize;          // bytes of the decoded document

// Decodes standard base64 text into a zero-filled buffer of maxBytes + 1 bytes, so the result
// is always a zero-terminated text. Decoding stops at the first character outside the alphabet
// (padding, the terminating NUL) or once maxBytes bytes are written.
std::vector<char> DecodeEditorDocument(const char* base64, std::size_t maxBytes);
