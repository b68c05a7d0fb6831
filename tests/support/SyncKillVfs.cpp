/*
 * Puts a thin layer over SQLite's default VFS. install() registers a copy of that VFS whose xOpen
 * is vfsOpen, and vfsOpen gives each file a method table that forwards to the wrapped handle.
 * Writes, syncs and shared-memory maps also consult process-wide atomics, set by arm() and the
 * fault setters, on their way through. That state is shared by every connection in the process. A
 * child forked by inChild() inherits a copy, so what it counts never reaches the parent.
 */
#include "support/SyncKillVfs.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace synckill {
namespace {

std::atomic<int> gSyncs{0};
std::atomic<int> gWrites{0};
std::atomic<int> gKillAfter{0};
std::atomic<int> gWriteFault{0};
std::atomic<bool> gReadOnly{false};
std::atomic<bool> gOpenFault{false};
std::atomic<int> gShmFault{0};
std::atomic<At> gKillAt{At::Sync};

// `count` is the value the caller's own increment produced, so with gKillAfter at 3 only the
// operation that raises its counter to 3 matches. SIGKILL cannot be caught: no destructor, exit
// handler or SQLite cleanup runs afterwards.
void maybeKill(At at, int count) {
  if (gKillAfter > 0 && gKillAt == at && count == gKillAfter) kill(getpid(), SIGKILL);
}

sqlite3_vfs* gReal = nullptr;
sqlite3_vfs gVfs;

// Our file handle: SQLite's header, then the wrapped VFS's own handle right behind it.
struct File {
  // Must stay the first member: SQLite passes a pointer to it, and real() casts that back to File.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
const sqlite3_io_methods* io(sqlite3_file* f) { return real(f)->pMethods; }

int fileClose(sqlite3_file* f) { return io(f)->xClose(real(f)); }
int fileRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return io(f)->xRead(real(f), buf, n, off);
}
int fileWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  // An injected fault returns before the wrapped write, so no bytes reach the file and gWrites
  // does not move.
  if (int fault = gWriteFault.load()) return fault;
  int rc = io(f)->xWrite(real(f), buf, n, off);
  maybeKill(At::Write, ++gWrites);
  return rc;
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) { return io(f)->xTruncate(real(f), size); }
int fileSync(sqlite3_file* f, int flags) {
  // The wrapped sync finishes before the count and the possible kill. The count rises whatever rc
  // is.
  int rc = io(f)->xSync(real(f), flags);
  maybeKill(At::Sync, ++gSyncs);
  return rc;
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) { return io(f)->xFileSize(real(f), size); }
int fileLock(sqlite3_file* f, int level) { return io(f)->xLock(real(f), level); }
int fileUnlock(sqlite3_file* f, int level) { return io(f)->xUnlock(real(f), level); }
int fileCheckReservedLock(sqlite3_file* f, int* out) {
  return io(f)->xCheckReservedLock(real(f), out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
  return io(f)->xFileControl(real(f), op, arg);
}
int fileSectorSize(sqlite3_file* f) { return io(f)->xSectorSize(real(f)); }
int fileDeviceCharacteristics(sqlite3_file* f) {
  return io(f)->xDeviceCharacteristics(real(f));
}
int fileShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  if (int fault = gShmFault.load()) return fault;
  return io(f)->xShmMap(real(f), page, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return io(f)->xShmLock(real(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) { io(f)->xShmBarrier(real(f)); }
int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
  return io(f)->xShmUnmap(real(f), deleteFlag);
}
int fileFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return io(f)->xFetch(real(f), off, n, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) {
  return io(f)->xUnfetch(real(f), off, p);
}

// One table per version the wrapped handle offers, so SQLite never calls a slot it lacks.
sqlite3_io_methods methodsOfVersion(int version) {
  // Zeroed first, so slots above `version` stay null.
  sqlite3_io_methods m = {};
  m.iVersion = version;
  m.xClose = fileClose;
  m.xRead = fileRead;
  m.xWrite = fileWrite;
  m.xTruncate = fileTruncate;
  m.xSync = fileSync;
  m.xFileSize = fileSize;
  m.xLock = fileLock;
  m.xUnlock = fileUnlock;
  m.xCheckReservedLock = fileCheckReservedLock;
  m.xFileControl = fileControl;
  m.xSectorSize = fileSectorSize;
  m.xDeviceCharacteristics = fileDeviceCharacteristics;
  if (version >= 2) {
    m.xShmMap = fileShmMap;
    m.xShmLock = fileShmLock;
    m.xShmBarrier = fileShmBarrier;
    m.xShmUnmap = fileShmUnmap;
  }
  if (version >= 3) {
    m.xFetch = fileFetch;
    m.xUnfetch = fileUnfetch;
  }
  return m;
}
const sqlite3_io_methods kMethods[] = {methodsOfVersion(1), methodsOfVersion(2),
                                       methodsOfVersion(3)};

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  File* file = reinterpret_cast<File*>(f);
  // The wrapped handle lives in the same allocation, in the extra bytes install() adds to
  // szOsFile; it is never freed separately.
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->real->pMethods = nullptr;
  // Both open faults test this flag, so journals and the write-ahead log still open as asked.
  const bool mainDb = flags & SQLITE_OPEN_MAIN_DB;
  if (mainDb && gOpenFault) {
    f->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  // As the system's own file system does for a file it may not write: open it for reading and
  // say so through the flags.
  if (mainDb && gReadOnly && (flags & SQLITE_OPEN_READWRITE))
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  int rc = gReal->xOpen(gReal, name, file->real, flags, outFlags);
  // Decided by pMethods, not rc: SQLite calls xClose even after a failed open if pMethods is set,
  // so ours must be null exactly when the wrapped one is.
  const sqlite3_io_methods* m = file->real->pMethods;
  if (!m) {
    f->pMethods = nullptr;
    return rc;
  }
  // Clamped to the three tables: 0 becomes 1, 4 becomes 3.
  int version = m->iVersion < 1 ? 1 : (m->iVersion > 3 ? 3 : m->iVersion);
  f->pMethods = &kMethods[version - 1];
  return rc;
}

}  // namespace

bool install() {
  static const bool installed = [] {
    // Must run only once: after registration the default is gVfs itself, and wrapping that would
    // make vfsOpen call itself.
    gReal = sqlite3_vfs_find(nullptr);
    if (!gReal) return false;
    gVfs = *gReal;
    gVfs.zName = "synckill";
    gVfs.szOsFile = static_cast<int>(sizeof(File)) + gReal->szOsFile;
    gVfs.pNext = nullptr;
    gVfs.xOpen = vfsOpen;
    return sqlite3_vfs_register(&gVfs, 1) == SQLITE_OK;
  }();
  return installed;
}

// Leaves the injected faults as they are; only their own setters clear them.
void arm(int killAfter, At at) {
  gSyncs = 0;
  gWrites = 0;
  gKillAt = at;
  gKillAfter = killAfter;
}

int syncs() { return gSyncs; }
int writes() { return gWrites; }

void failWrites(int rc) { gWriteFault = rc; }
void openReadOnly(bool on) { gReadOnly = on; }
void failOpens(bool on) { gOpenFault = on; }
void failSharedMemory(int rc) { gShmFault = rc; }

Outcome inChild(const std::function<bool()>& body) {
  pid_t child = fork();
  if (child < 0) return Outcome::Failed;
  // Status 3 marks a `body` that returned false, which the parent reports as Failed.
  if (child == 0) _exit(body() ? 0 : 3);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return Outcome::Failed;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Outcome::Killed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::Finished : Outcome::Failed;
}

}  // namespace synckill
