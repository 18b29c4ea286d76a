// File services for the data files: reading a file byte by byte through a block buffer,
// and replacing a file whole so that a failed write never leaves it half written.
// Results are errno values (0 for success); what a failure means is the caller's business.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace nuva {

// A file open for reading. It reads in blocks, so a reader can scan what is buffered and
// stop wherever it has what it needs, however large the file is. Closed when it goes.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { Close(); }

  // Opens `path` for reading; returns 0 or the errno of the failure.
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // The bytes not yet taken, reading the next block when none are left. Empty at the end of
  // the file, or when the read failed: then ReadError() says why.
  std::string_view Buffered();
  // Takes the first `count` bytes of what Buffered() showed.
  void Take(std::size_t count);
  int ReadError() const { return readError_; }

 private:
  int fd_ = -1;
  std::array<char, 65536> buffer_{};
  std::size_t position_ = 0;  // next byte in buffer_
  std::size_t length_ = 0;    // bytes held in buffer_
  bool atEnd_ = false;
  int readError_ = 0;
};

// Replaces the file at `path` with exactly `bytes`: they go to a temporary file in the same
// directory, are flushed to the disk and then renamed over the file, so the old file stays
// whole until the new one is complete. A symbolic link at `path` is followed and stays. The
// new file keeps the old one's permission bits; a new file gets 0666 less the umask. A file
// with no write permission bit at all is not replaced (EACCES), whoever runs the program.
// On any failure the temporary file is removed and the old file is untouched.
// Returns 0 or the errno of the failing step.
int ReplaceFile(const std::string& path, std::string_view bytes);

// Test hook: when set, called with the complete temporary file's path right before it is
// renamed over the target. A non-zero result is taken as that errno and fails the replace.
extern int (*beforeReplaceRename)(const std::string& temporaryPath);

// ENXIO when `path` lies on a drive that holds no disk: an absolute path whose first
// component is one letter (a drive, such as /b) while that is not an existing directory.
// Otherwise 0.
int DriveErrorOf(const std::string& path);

}  // namespace nuva
