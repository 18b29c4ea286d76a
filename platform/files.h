// File services for the data files: reading a file through a block buffer, and replacing a
// file whole so that a failed write never leaves it half written. Failures come back as the
// failure kinds of the standard error report; what to do with them is the caller's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure_kinds.h"

namespace nuva {

// A file open for reading. It reads in blocks, so a reader can scan what is buffered and
// stop wherever it has what it needs, however large the file is. Closed when it goes.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { Close(); }

  // Opens `path` for reading, never waiting. A device, FIFO or socket is refused with Bad
  // file mode: it may never end or wait for ever. A directory opens and its reads fail (on
  // Windows the open itself fails).
  std::optional<Failure> Open(const std::string& path);
  void Close();
  bool IsOpen() const { return handle_ != kNoHandle; }

  // The bytes not yet taken, reading the next block when none are left. Empty at the end of
  // the file, or when the read failed: then ReadFailure() says why.
  std::string_view Buffered();
  // Takes the first `count` bytes of what Buffered() showed.
  void Take(std::size_t count);
  std::optional<Failure> ReadFailure() const { return readFailure_; }

 private:
  // The system's part, in each platform's files.cpp: closing the open handle, and reading the
  // next block into buffer_ (`got` bytes, 0 at the end of the file) or the failure.
  void CloseSystemHandle();
  std::optional<Failure> ReadBlock(std::size_t& got);

  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;  // the system's descriptor or handle
  // Not cleared: only what a read puts there is used, and clearing would touch all 16 pages.
  std::array<char, 65536> buffer_;
  std::size_t position_ = 0;  // next byte in buffer_
  std::size_t length_ = 0;    // bytes held in buffer_
  bool atEnd_ = false;
  std::optional<Failure> readFailure_;
};

// Replaces the file at `path` with exactly `bytes`, so that the old file stays whole until the
// new one is complete. Where a new file can have all that the old one has (owner, group,
// mode, exactly its access control list and attributes), the bytes go to a temporary file in
// the same directory, are flushed to the disk and then moved over the file. Where it cannot
// (the saver may not give the group or the owner, or may not make a file in the directory, or
// the system cannot tell the file's real name behind a link), the file is written in place:
// the whole line at its start in one write, then its length, then the flush. A symbolic link
// at `path` is followed as the kernel follows it and stays; a link to nothing gets its file.
// A new file gets what any new file there gets. A file with no write permission at all is not
// replaced (an access error), whoever runs the program, and neither is anything but a regular
// file: a device, FIFO or socket gives Bad file mode. On any failure the old file is
// untouched and whatever the save made is removed.
std::optional<Failure> ReplaceFile(const std::string& path, std::string_view bytes);

// Test hook: when set, called with the complete temporary file's path right before it is
// moved over the target. A non-zero result is taken as the system's error number of a
// failing step, and fails the replace.
extern int (*beforeReplaceRename)(const std::string& temporaryPath);
// Test hook: when set, called with the file's path right before a save writes it in place;
// a non-zero result fails the save as beforeReplaceRename's does.
extern int (*beforeWriteInPlace)(const std::string& path);

}  // namespace nuva
