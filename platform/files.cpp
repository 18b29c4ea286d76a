// What reading a file and replacing one share on every system; the system's own part is in
// posix/files.cpp and windows/files.cpp.
#include "platform/files.h"

#include <algorithm>

namespace nuva {

int (*beforeReplaceRename)(const std::string& temporaryPath) = nullptr;
int (*beforeWriteInPlace)(const std::string& path) = nullptr;

void InputFile::Close() {
  if (handle_ != kNoHandle) CloseSystemHandle();
  handle_ = kNoHandle;
  position_ = 0;
  length_ = 0;
  atEnd_ = false;
  readFailure_.reset();
}

std::string_view InputFile::Buffered() {
  if (position_ == length_ && !atEnd_ && !readFailure_ && handle_ != kNoHandle) {
    std::size_t got = 0;
    readFailure_ = ReadBlock(got);
    if (!readFailure_) {
      position_ = 0;
      length_ = got;
      atEnd_ = got == 0;
    }
  }
  return {buffer_.data() + position_, length_ - position_};
}

void InputFile::Take(std::size_t count) { position_ += std::min(count, length_ - position_); }

}  // namespace nuva
