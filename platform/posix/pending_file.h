// What a save in progress has made and not yet finished, kept where an ending signal can
// remove it: the temporary file of a replace, and the file a save made through a link to
// nothing. After any signal but SIGKILL the directory holds the old file or the new one and
// nothing else. The handlers of the ending signals call RemovePendingTemporaryFile before
// the program ends.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace nuva {

// Removes what the save in progress made and has not finished: its temporary file, and the
// file it made through a link to nothing. Async-signal-safe: an unlink of each name kept in
// a fixed buffer, no allocation.
void RemovePendingTemporaryFile();

// Makes a new file from `path`, whose name ends in "XXXXXX" (filled in here, as mkstemp
// does), with `mode` as an open would give it (the umask, or the directory's default access
// control list), and records it as pending. The ending signals are held back from before
// the file exists until its name is recorded, so no handler can miss it. Returns the open
// descriptor, or -1 with errno set.
int MakePendingTemporaryFile(std::string& path, mode_t mode);

// The pending file was removed or renamed into place: there is nothing to remove any more.
void ClearPendingTemporaryFile();

// Records `name` as a file this save made and has not yet filled. Call it with the ending
// signals held (HeldEndingSignals) from before the file is made. False when the name does
// not fit the buffer: then it cannot be removed by a handler.
bool RecordPendingCreatedFile(const std::string& name);
void ClearPendingCreatedFile();

// Holds the ending signals back while it lives (the faults excepted, which would end the
// program unhandled); they are delivered when it goes.
class HeldEndingSignals {
 public:
  HeldEndingSignals();
  HeldEndingSignals(const HeldEndingSignals&) = delete;
  HeldEndingSignals& operator=(const HeldEndingSignals&) = delete;
  ~HeldEndingSignals();

 private:
  sigset_t previous_;
};

}  // namespace nuva
