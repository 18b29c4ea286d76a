// The temporary file of a replace in progress, kept where an ending signal can remove it:
// after any signal but SIGKILL, the directory holds the old file or the new one and nothing
// else. The handlers of the ending signals call RemovePendingTemporaryFile before the
// program ends.
#pragma once

#include <string>

namespace nuva {

// Removes the temporary file of the replace in progress, if there is one. Async-signal-safe:
// one unlink of a name kept in a fixed buffer, no allocation.
void RemovePendingTemporaryFile();

// Makes a new temporary file from `path`, whose name ends in "XXXXXX" (filled in here, as
// mkstemp does), and records it as pending. The ending signals are held back from before
// the file exists until its name is recorded, so no handler can miss it. Returns the open
// descriptor, or -1 with errno set.
int MakePendingTemporaryFile(std::string& path);

// The pending file was removed or renamed into place: there is nothing to remove any more.
void ClearPendingTemporaryFile();

}  // namespace nuva
