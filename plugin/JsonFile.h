// Small file and JSON helpers shared by every piece of the plug-in that reads
// or writes JSON files (presets, preferences) or JSON texts (state, editor).
// None of them throws a JSON library exception; none touches the audio thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// Largest JSON file the plug-in reads (presets, preferences): 1 MiB. A larger
// file counts as unreadable.
inline constexpr std::size_t kMaxJsonFileBytes = std::size_t{1} << 20;

// Parses one strict JSON document (no comments, nothing but white space after
// it). Empty when the text is not valid JSON or a number does not fit a double
// (1e400): every nlohmann::json::exception is caught. Also empty, with one line
// on standard error, when arrays and objects nest deeper than
// iplug::kMaxJsonNesting (64) levels: such a text is refused unparsed.
std::optional<nlohmann::json> ParseJson(std::string_view text);

// Serialises `value`: compact when indent < 0, else indented by `indent` blanks
// per level. Non-ASCII text is written as raw UTF-8 bytes. Empty when a string
// or key of `value` is not valid UTF-8.
std::optional<std::string> DumpJson(const nlohmann::json& value, int indent = -1);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF): exactly what the JSON writer accepts.
bool IsValidUtf8(std::string_view text);

// Length in bytes (1 to 4) of the well-formed UTF-8 sequence at the start of
// `text`; 0 when it does not start with one (or is empty).
std::size_t Utf8SequenceLength(std::string_view text);

// Reads a whole regular file of at most `maxBytes` bytes. Empty when the file
// is missing, is not a regular file (a folder, a FIFO: never blocks on one),
// is larger than `maxBytes` or cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path,
                                         std::size_t maxBytes = kMaxJsonFileBytes);

// A new file beside a target file, written in full and then renamed over the
// target, so that no reader ever sees a partial target. Its name,
// ".tarvik-<pid>-<n>.tmp" in the target's folder, is short whatever the
// target's name and never ends in .json. While it exists it is registered for
// RemoveTemporaryFilesOnSignal. Files get mode 0666 less the umask.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();  // removes the file unless it was renamed
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the file in the folder of `targetPath`. False, with errno set,
  // when it cannot be created.
  bool Create(const std::string& targetPath);
  int Fd() const { return mFd; }
  const std::string& Path() const { return mPath; }
  // Closes the file (checked) and renames it over `targetPath`. False, with
  // errno set and the file removed, on any failure.
  bool CloseAndRenameTo(const std::string& targetPath);
  // Closes and removes the file, if any.
  void Remove();

 private:
  std::string mPath;
  int mFd = -1;
  int mSlot = -1;  // registration for the signal clean-up, -1 when none
};

// Removes every temporary file that is being written in this process. Only
// async-signal-safe calls, no allocation and no lock: for a signal handler
// that ends the process.
void RemoveTemporaryFilesOnSignal();

// Removes from `folder` ("" for the working folder) the regular files named
// like a TemporaryFile (".tarvik-<pid>-<n>.tmp") whose process no longer runs:
// a writer killed mid-write (kill -9, a crashed host) leaves one behind.
// Files of a running process, of this process and of any other name stay.
// TemporaryFile::Create calls it for the folder it writes in.
void RemoveStaleTemporaryFiles(const std::string& folder);

// Replaces the file at `path` with `bytes` through a TemporaryFile: checks
// every write and the close, then renames it over `path`. On any failure the
// temporary file is removed, the old file at `path` stays as it was, and the
// result is false with errno set by the step that failed. New files get mode 0666 less the
// process's umask.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Creates the folder `path` (one level, mode 0777 less the umask) when it does
// not exist. Failures are ignored: later file operations report them.
void CreateDirectoryIfMissing(const std::string& path);

}  // namespace tarvik
