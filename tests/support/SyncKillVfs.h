#pragma once
// Crash points and faults for tests of the saved store: an SQLite file system (VFS) that wraps the default
// one, counts every sync and every write SQLite asks of a file, and can kill the process with
// SIGKILL the moment a chosen sync or write has returned. Installed as the default VFS, so the store under test uses it
// without knowing. Works in-process, so it behaves the same under the sanitizers (no preloading).

#include <functional>

namespace synckill {

// Registers the counting VFS as SQLite's default (once; later calls do nothing). Call before the
// store opens its file. Returns false when SQLite refuses it.
bool install();
// The file operations a kill can follow.
enum class At { Sync, Write };
// Starts counting syncs and writes from zero; with `killAfter` > 0 the process kills itself right
// after the killAfter-th operation of kind `at` from now has returned. 0 only counts.
void arm(int killAfter, At at = At::Sync);
// Syncs and writes counted since the last arm().
int syncs();
int writes();

// Faults the file system shows from now on, for the store's failure paths: every write returns
// `rc` (SQLITE_FULL: a full disk; 0: none); main database files open read-only, as a file the
// process may not write does; main database files cannot be opened at all.
void failWrites(int rc);
void openReadOnly(bool on);
void failOpens(bool on);
// The write-ahead log's shared-memory index cannot be made: every map of it returns `rc`
// (SQLITE_IOERR_SHMSIZE: a full disk at launch; 0: none).
void failSharedMemory(int rc);

// How a child run by inChild() ended.
enum class Outcome { Killed, Finished, Failed };
// Runs `body` in a forked child process and waits for it: Killed when it died of SIGKILL (an
// armed sync), Finished when `body` returned true, Failed otherwise. The child leaves with _exit,
// so nothing of the parent's (test framework, sanitizer leak checks) runs in it.
Outcome inChild(const std::function<bool()>& body);

}  // namespace synckill
