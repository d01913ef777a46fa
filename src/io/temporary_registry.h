// The temporary files being written right now, for a signal handler to remove before the process ends.
#pragma once

namespace korvane {

// Remembers the temporary file at `path` (absolute, or relative to a working folder that does
// not change) until UnregisterTemporary; best registered just before the file is created; returns its slot, or -1 when the registry is full
// (512 files at once) or `path` is longer than PATH_MAX. Safe from any thread.
int RegisterTemporary(const char* path);

// Forgets the file of `slot` (-1 is ignored), once it is renamed into place or removed.
void UnregisterTemporary(int slot);

// Removes every registered file. Async-signal-safe: meant for a handler of SIGINT, SIGTERM or
// SIGHUP just before the process ends; the engine installs no handler itself.
void RemoveRegisteredTemporaries();

}  // namespace korvane
