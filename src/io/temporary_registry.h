// The temporary files being written right now, for a signal handler to remove before the process ends.
#pragma once

namespace korvane {

// Remembers the temporary file `name` in the folder open as `folder_fd` (kept open until the
// file is unregistered) until UnregisterTemporary; best registered just before the file is
// created. Returns its slot, or -1 when the registry is full (512 files at once) or `name` is
// longer than NAME_MAX. Safe from any thread.
int RegisterTemporary(int folder_fd, const char* name);

// The same for a temporary folder, which is removed with the files in it (no deeper folders).
int RegisterTemporaryFolder(int folder_fd, const char* name);

// Forgets the file of `slot` (-1 is ignored), once it is renamed into place or removed.
void UnregisterTemporary(int slot);

// Brackets the registering and creating of one temporary file, on any thread. Begin returns false
// once the process is ending: then no file may be created, and End is not called.
bool BeginTemporaryCreation();
void EndTemporaryCreation();

// Removes every registered file, after the creations under way have ended (a file one of them
// makes could otherwise outlive the process), and lets no new one begin. Async-signal-safe:
// meant for a handler of SIGINT, SIGTERM or SIGHUP just before the process ends; the engine
// installs no handler itself.
void RemoveRegisteredTemporaries();

}  // namespace korvane
