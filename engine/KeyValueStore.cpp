#include "engine/KeyValueStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "engine/Log.h"

// Layout of the store file: one table, one row per key, with the entry's type ("bool" or "int")
// and its value (booleans as 0 or 1). The values are also kept in a map in memory: reads are
// served from the map and every write goes to the file first (one transaction per batch, WAL
// with synchronous=FULL, so it is on disk when the call returns) and then to the map. Without a
// file (before open(), or after it failed) the map alone holds the values. open() starts from
// the file's contents: values written in memory beforehand are dropped.
//
// A write the file cannot take now (another process holds the lock, the disk is full, the file
// is read-only) is not lost: it stays in a list of unsaved writes, reads return it, and it goes
// to the file, in order and before anything newer, at the next write, at flush() (going to the
// background) and at close() (exit). A lock is waited for at most kWriteLockWaitMs per attempt.
// A session whose file never opened holds defaults, not the player's values: its writes stay in
// memory and never reach any file.

namespace zd {
namespace fs = std::filesystem;

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS entries ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type TEXT NOT NULL CHECK (type IN ('bool', 'int')),"
    " value INTEGER NOT NULL"
    ") WITHOUT ROWID";
const char* const kSelectAll = "SELECT key, type, value FROM entries";
const char* const kPut = "INSERT OR REPLACE INTO entries (key, type, value) VALUES (?1, ?2, ?3)";

// How an attempt to open the file ended.
enum class OpenResult { Ok, ReadOnly, Unusable, Failed };

// The longest a write waits for another connection's lock before it is kept for later; the
// main thread must not stall on it. Opening waits longer, once.
constexpr int kWriteLockWaitMs = 5;
constexpr int kOpenLockWaitMs = 2000;

// Faults that pass (a lock, a full disk, a read-only or failing file): the write is kept and
// tried again. Anything else is the database refusing the write itself, which trying again
// would not change.
bool isPassingFault(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY: case SQLITE_LOCKED: case SQLITE_FULL: case SQLITE_IOERR:
    case SQLITE_READONLY: case SQLITE_CANTOPEN: case SQLITE_PROTOCOL: case SQLITE_NOMEM:
      return true;
    default:
      return false;
  }
}

bool isCorruptionCode(int rc) {
  rc &= 0xff;
  return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

// Runs a statement that returns at most one row of interest and gives its first column as text.
int queryText(sqlite3* db, const char* sql, std::string* firstColumn) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    if (firstColumn) *firstColumn = text ? reinterpret_cast<const char*>(text) : "";
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  return rc;
}

// True when the file's schema is the store's one table and nothing else: a trigger, a view,
// another table or index, or another set of columns could change or hide what is written (a
// trigger deleting every row would let a write report saved that the file never holds).
bool hasOnlyOurSchema(sqlite3* db, std::string* reason) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT type, name FROM sqlite_master", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    *reason = sqlite3_errmsg(db);
    return false;
  }
  std::string extra;
  bool table = false;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    std::string t = type ? type : "", n = name ? name : "";
    if (t == "table" && n == "entries") table = true;
    else if (extra.empty()) extra = t + " \"" + n + "\"";
  }
  sqlite3_finalize(stmt);
  if (!extra.empty()) {
    *reason = "its schema holds " + extra + " beside the store's table";
    return false;
  }
  if (!table) return true;  // a fresh file: the table is made
  std::string columns;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('entries')", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    *reason = sqlite3_errmsg(db);
    return false;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    columns += std::string(columns.empty() ? "" : ",") + (name ? name : "");
  }
  sqlite3_finalize(stmt);
  if (columns != "key,type,value") {
    *reason = "its table has the columns (" + columns + "), not (key,type,value)";
    return false;
  }
  return true;
}

// The side files SQLite keeps next to a WAL database.
const char* const kSideSuffixes[] = {"", "-wal", "-shm"};

// True when the file is not empty and does not start with SQLite's header. Checked before SQLite
// sees the file: SQLite would otherwise open (and reset) the side files of a file that is not a
// database at all before noticing, and those side files must be kept as they are. Read through
// the descriptor the store already holds, so that no other descriptor of the file is closed
// (closing one would drop the file locks this process holds on it).
bool hasForeignHeader(int fd) {
  static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                  'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  char head[16];
  ssize_t n = pread(fd, head, sizeof head, 0);
  return n > 0 && (static_cast<size_t>(n) < sizeof head || std::memcmp(head, kMagic, sizeof head) != 0);
}

// What a store name that is not a regular file names, for the line that refuses it.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// How taking the store file for this process ended.
enum class TakeResult { Ok, NotAFile, HeldElsewhere, Failed };

// The store files this process holds, by device and inode: the locked descriptor and how many
// stores use it. Stores of one process share the hold (tests read a file the game has open);
// the lock is taken when the first takes the file and let go of when the last lets it go.
struct Hold {
  int fd;
  int users;
  pid_t owner;  // a forked child inherits the table, not the hold
};
std::mutex gHoldsMutex;
std::map<std::pair<dev_t, ino_t>, Hold>& holds() {
  static std::map<std::pair<dev_t, ino_t>, Hold> table;
  return table;
}

// Opens the store file (created empty when absent) without blocking, checks that it is a regular
// file and takes an exclusive lock on it for this process: one process owns a save, since each
// writes the values of its own copy. The lock goes with the descriptor, so with the process,
// however it ends. *file is the hold's key; *fd the locked descriptor, open while it is held.
TakeResult takeFile(const std::string& path, std::pair<dev_t, ino_t>* file, int* fd,
                    std::string* reason) {
  *fd = -1;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *reason = std::string("not a regular file (") + kindOf(st.st_mode) + ")";
    return TakeResult::NotAFile;
  }
  int f = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (f < 0 && errno == ENOENT)
    f = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (f < 0) {
    *reason = std::strerror(errno);
    return TakeResult::Failed;
  }
  // Checked again on what was opened: the name may have been swapped meanwhile.
  if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    *reason = std::string("not a regular file (") + kindOf(st.st_mode) + ")";
    ::close(f);
    return TakeResult::NotAFile;
  }
  *file = {st.st_dev, st.st_ino};
  std::lock_guard<std::mutex> lock(gHoldsMutex);
  auto it = holds().find(*file);
  if (it != holds().end() && it->second.owner == getpid()) {
    ::close(f);
    ++it->second.users;
    *fd = it->second.fd;
    return TakeResult::Ok;
  }
  if (flock(f, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
    ::close(f);
    *reason = "another running game has it open (one process owns a save at a time)";
    return TakeResult::HeldElsewhere;
  }
  // Any other flock error (a file system without locks) leaves the file usable, unlocked.
  holds()[*file] = Hold{f, 1, getpid()};
  *fd = f;
  return TakeResult::Ok;
}

void letGoOfFile(const std::pair<dev_t, ino_t>& file) {
  std::lock_guard<std::mutex> lock(gHoldsMutex);
  auto it = holds().find(file);
  if (it == holds().end() || it->second.owner != getpid()) return;
  if (--it->second.users > 0) return;
  ::close(it->second.fd);
  holds().erase(it);
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Renames the file and its side files to "<path>.corrupt-<n>" (side files keep their suffix
// after it), n being the first number for which no such name is taken. Never deletes anything.
bool moveAside(const std::string& path, std::string* target, std::string* reason) {
  for (int n = 1;; ++n) {
    std::string base = path + ".corrupt-" + std::to_string(n);
    bool taken = false;
    for (const char* suffix : kSideSuffixes) taken = taken || exists(base + suffix);
    if (taken) continue;
    for (const char* suffix : kSideSuffixes) {
      if (!exists(path + suffix)) continue;
      std::error_code ec;
      fs::rename(path + suffix, base + suffix, ec);
      if (ec) {
        *reason = ec.message();
        return false;
      }
    }
    *target = base;
    return true;
  }
}

}  // namespace

struct KeyValueStore::Impl {
  struct Slot {
    Type type;
    int value;
  };

  sqlite3* db = nullptr;
  sqlite3_stmt* put = nullptr;
  std::string path;
  // The store file, held and locked for this process while the store uses it (fd -1: none).
  int fileFd = -1;
  std::pair<dev_t, ino_t> heldFile{};
  // Why open() refused the file outright (empty: it did not).
  std::string refusal;
  // What reads return: the file's values with the unsaved writes on top.
  std::map<std::string, Slot> values;
  // What the file holds, as far as this store has written and read it.
  std::map<std::string, Slot> saved;
  // Writes the file has not taken yet, oldest first.
  std::vector<Write> unsaved;
  // The file was read but cannot be written now (it is read-only, or opening it for writing
  // failed): its values are the player's, writes are kept unsaved, and every write, flush() and
  // the last try at exit open it for writing again.
  bool readOnly = false;
  std::string notWritableWhy;  // why, for the line that names what is kept
  int notWritableFault = 0;
  // open() was asked for a file and could not read it: the values are defaults.
  bool onDefaults = false;
  // The fault last reported (0: none), so that a lasting fault is one line.
  int reportedFault = 0;
  // saveOrReportLost() has named what was lost: close() says it no more.
  bool lostReported = false;

  void releaseFile() {
    if (fileFd >= 0) letGoOfFile(heldFile);
    fileFd = -1;
  }

  void closeFile() {
    if (put && !unsaved.empty()) flush();
    sqlite3_finalize(put);
    put = nullptr;
    sqlite3_close(db);  // the last connection checkpoints the WAL into the file
    db = nullptr;
  }

  static int loadAll(sqlite3* from, std::map<std::string, Slot>* out) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(from, kSelectAll, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      if (!text) continue;
      std::string key(reinterpret_cast<const char*>(text),
                      static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
      const unsigned char* type = sqlite3_column_text(stmt, 1);
      bool isBool = type && std::string(reinterpret_cast<const char*>(type)) == "bool";
      (*out)[key] = Slot{isBool ? Type::Bool : Type::Int, sqlite3_column_int(stmt, 2)};
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  }

  // Opens the file for writing, sets it up, checks it and reads every entry into *file. On
  // failure nothing stays open and *reason says why; ReadOnly: the file may only be read (closed
  // again before anything is read, so SQLite makes no side file for it).
  OpenResult openFile(const std::string& name, std::string* reason, int lockWaitMs,
                      std::map<std::string, Slot>* file) {
    file->clear();
    if (hasForeignHeader(fileFd)) {
      *reason = "not an SQLite database";
      return OpenResult::Unusable;
    }
    if (access(name.c_str(), W_OK) != 0 && errno == EACCES) return OpenResult::ReadOnly;
    int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    if (rc == SQLITE_OK && sqlite3_db_readonly(db, "main") == 1) {
      sqlite3_close(db);
      db = nullptr;
      return OpenResult::ReadOnly;
    }
    bool unusable = false;
    std::string check;
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db, lockWaitMs);
      rc = queryText(db, "PRAGMA integrity_check", &check);
      if (rc == SQLITE_OK && check != "ok") {
        *reason = "integrity check failed: " + check;
        unusable = true;
      }
    }
    std::string mode;
    const bool setUp = rc == SQLITE_OK && !unusable;
    if (setUp) rc = queryText(db, "PRAGMA journal_mode=WAL", &mode);
    if (setUp && rc == SQLITE_OK && mode != "wal")
      engineLog("store \"%s\": journal mode is \"%s\", not WAL", name.c_str(), mode.c_str());
    if (setUp && rc == SQLITE_OK) rc = queryText(db, "PRAGMA synchronous=FULL", nullptr);
    if (setUp && rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && !unusable) unusable = !hasOnlyOurSchema(db, reason);
    // A plain SQL error from here on means the file holds a table of another layout.
    if (rc == SQLITE_OK && !unusable) {
      rc = sqlite3_prepare_v2(db, kPut, -1, &put, nullptr);
      if (rc == SQLITE_OK) rc = loadAll(db, file);
      if ((rc & 0xff) == SQLITE_ERROR) unusable = true;
    }
    if (rc != SQLITE_OK || unusable) {
      if (!unusable) unusable = isCorruptionCode(rc);
      if (reason->empty()) *reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      notWritableFault = rc;
      sqlite3_finalize(put);
      put = nullptr;
      sqlite3_close(db);
      db = nullptr;
      file->clear();
      return unusable ? OpenResult::Unusable : OpenResult::Failed;
    }
    sqlite3_busy_timeout(db, kWriteLockWaitMs);
    return OpenResult::Ok;
  }

  // Reads every entry of the file through a read-only connection that leaves no side file
  // behind (a read-only "-shm" would stop every later session from writing): without a
  // write-ahead log to read (the last session closed cleanly) the file is read as it stands
  // ("immutable"); otherwise SQLite reads it with the log.
  OpenResult readFile(const std::string& name, std::string* reason,
                      std::map<std::string, Slot>* file) const {
    file->clear();
    if (fileFd >= 0 && hasForeignHeader(fileFd)) {
      *reason = "not an SQLite database";
      return OpenResult::Unusable;
    }
    std::error_code ec;
    const auto logSize = fs::file_size(name + "-wal", ec);
    const bool logToRead = !ec && logSize > 0;
    std::string uri = "file:";
    for (char c : name) {
      if (c == '%' || c == '?' || c == '#') {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        uri += hex;
      } else {
        uri += c;
      }
    }
    uri += logToRead ? "?mode=ro" : "?immutable=1";
    sqlite3* reader = nullptr;
    int rc = sqlite3_open_v2(uri.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK) sqlite3_busy_timeout(reader, kOpenLockWaitMs);
    bool unusable = false;
    std::string check;
    if (rc == SQLITE_OK) rc = queryText(reader, "PRAGMA integrity_check", &check);
    if (rc == SQLITE_OK && check != "ok") {
      *reason = "integrity check failed: " + check;
      unusable = true;
    }
    if (rc == SQLITE_OK && !unusable) unusable = !hasOnlyOurSchema(reader, reason);
    if (rc == SQLITE_OK && !unusable) {
      rc = loadAll(reader, file);
      if ((rc & 0xff) == SQLITE_ERROR) unusable = true;
    }
    if (rc != SQLITE_OK || unusable) {
      if (!unusable) unusable = isCorruptionCode(rc);
      if (reason->empty()) *reason = reader ? sqlite3_errmsg(reader) : sqlite3_errstr(rc);
      file->clear();
    }
    sqlite3_close(reader);
    if (unusable) return OpenResult::Unusable;
    return rc == SQLITE_OK ? OpenResult::Ok : OpenResult::Failed;
  }

  // A session that read the file but could not write it opens it for writing again (waiting at
  // most `lockWaitMs` for a lock); the file's values are read afresh and the unsaved writes
  // stay on top of them. True when the file is open for writing.
  bool reopenForWriting(int lockWaitMs) {
    if (put) return true;
    if (!readOnly) return false;
    std::string why;
    std::map<std::string, Slot> file;
    const OpenResult result = openFile(path, &why, lockWaitMs, &file);
    if (result != OpenResult::Ok) {
      if (result == OpenResult::ReadOnly) {
        why = "the file is read-only";
        notWritableFault = SQLITE_READONLY;
      }
      notWritableWhy = why;
      return false;
    }
    readOnly = false;
    saved = file;
    rebuildValues();
    engineLog("store \"%s\": open for writing again", path.c_str());
    return true;
  }

  // The latest value of every key that is not in the file (everything, on defaults).
  std::vector<Entry> unsavedList() const {
    std::map<std::string, Slot> latest;
    if (!put && onDefaults) {
      latest = values;  // nothing of it is in any file
    } else {
      for (const Write& w : unsaved) latest[w.key] = Slot{w.type, w.value};
    }
    std::vector<Entry> out;
    for (const auto& [key, slot] : latest) out.push_back(Entry{key, slot.type, slot.value});
    return out;
  }

  // The last try at exit: the file opened for writing and the unsaved writes saved, waiting for
  // a lock as long as opening does; whatever is still not in the file is named in one line.
  std::vector<Entry> saveOrReportLost() {
    lostReported = true;
    if (!put && readOnly && !unsaved.empty()) reopenForWriting(kOpenLockWaitMs);
    if (put && !unsaved.empty()) {
      sqlite3_busy_timeout(db, kOpenLockWaitMs);
      flush();
      sqlite3_busy_timeout(db, kWriteLockWaitMs);
    }
    std::vector<Entry> lost = unsavedList();
    if (path.empty() || lost.empty()) return lost;
    std::string list;
    for (const Entry& e : lost)
      list += (list.empty() ? "" : " ") + e.key + "=" +
              (e.type == Type::Bool ? (e.value ? "true" : "false") : std::to_string(e.value));
    engineLog("store \"%s\": lost, never saved: %s", path.c_str(), list.c_str());
    return lost;
  }

  // Puts `writes` into the file in one transaction. SQLITE_OK, or the fault, with its text in
  // *why and the write that failed in *failed (null when the commit did).
  int commit(const std::vector<Write>& writes, std::string* why, const Write** failed) {
    *failed = nullptr;
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (size_t i = 0; rc == SQLITE_OK && i < writes.size(); ++i) {
      const Write& w = writes[i];
      sqlite3_bind_text(put, 1, w.key.data(), static_cast<int>(w.key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(put, 2, w.type == Type::Bool ? "bool" : "int", -1, SQLITE_STATIC);
      sqlite3_bind_int(put, 3, w.value);
      rc = sqlite3_step(put);
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
      else *failed = &w;
      sqlite3_reset(put);
      sqlite3_clear_bindings(put);
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      *why = sqlite3_errmsg(db);
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      return rc;
    }
    for (const Write& w : writes) saved[w.key] = Slot{w.type, w.value};
    return SQLITE_OK;
  }

  static std::string keyList(const std::vector<Write>& writes, const Write* only) {
    std::string keys;
    for (const Write& w : writes)
      if ((!only || &w == only) && keys.find("\"" + w.key + "\"") == std::string::npos)
        keys += (keys.empty() ? "\"" : ", \"") + w.key + "\"";
    return keys;
  }

  // Reads give the file's values with the unsaved writes on top.
  void rebuildValues() {
    values = saved;
    for (const Write& w : unsaved) values[w.key] = Slot{w.type, w.value};
  }

  // Keeps writes the file could not take: one line when this fault is new.
  void keepUnsaved(const std::vector<Write>& writes, int rc, const std::string& why) {
    // Everything unsaved goes to the file in one transaction, so only a key's latest value
    // matters: the list stays as long as the number of keys however long the fault lasts.
    for (const Write& w : writes) {
      unsaved.erase(std::remove_if(unsaved.begin(), unsaved.end(),
                                   [&](const Write& u) { return u.key == w.key; }),
                    unsaved.end());
      unsaved.push_back(w);
      values[w.key] = Slot{w.type, w.value};
    }
    if (rc == reportedFault) return;
    reportedFault = rc;
    engineLog("store \"%s\": cannot save %s now: %s; kept unsaved and tried again", path.c_str(),
              keyList(unsaved, nullptr).c_str(), why.c_str());
  }

  // Tries the unsaved writes again, all in one transaction. True when none is left.
  bool flush() {
    if (!put && readOnly && !unsaved.empty()) reopenForWriting(kWriteLockWaitMs);
    if (!put) {
      if (readOnly) return unsaved.empty();
      return !onDefaults || values.empty();  // values on defaults are never saved
    }
    if (unsaved.empty()) return true;
    std::string why;
    const Write* failed = nullptr;
    int rc = commit(unsaved, &why, &failed);
    if (rc == SQLITE_OK) {
      engineLog("store \"%s\": saved again (%zu waiting writes)", path.c_str(), unsaved.size());
      unsaved.clear();
      reportedFault = 0;
      return true;
    }
    if (isPassingFault(rc)) {
      if (rc != reportedFault) {
        std::vector<Write> none;
        keepUnsaved(none, rc, why);
      }
      return false;
    }
    // The database refuses one of them for good: the rest cannot be saved with it.
    engineLog("store \"%s\": cannot save %s: %s; unsaved writes dropped", path.c_str(),
              keyList(unsaved, failed).c_str(), why.c_str());
    unsaved.clear();
    rebuildValues();
    return false;
  }

  // Writes a batch after every older unsaved one. True when it is on disk.
  bool writeBatch(const std::vector<Write>& writes) {
    if (!put && readOnly) reopenForWriting(kWriteLockWaitMs);
    if (!put && readOnly) {
      // Read but not writable yet: kept, and tried again with the next write.
      if (!writes.empty()) keepUnsaved(writes, notWritableFault, notWritableWhy);
      return false;
    }
    if (!put) {
      // No file: memory holds the values (a session on defaults never saves them anywhere).
      for (const Write& w : writes) values[w.key] = Slot{w.type, w.value};
      return !onDefaults;
    }
    if (writes.empty()) return flush();
    // Nothing newer may reach the file before what is waiting, or a later retry would undo it.
    if (!flush() && !unsaved.empty()) {
      keepUnsaved(writes, reportedFault, "");
      return false;
    }
    std::string why;
    const Write* failed = nullptr;
    int rc = commit(writes, &why, &failed);
    if (rc == SQLITE_OK) {
      for (const Write& w : writes) values[w.key] = Slot{w.type, w.value};
      return true;
    }
    if (isPassingFault(rc)) {
      keepUnsaved(writes, rc, why);
      return false;
    }
    // Names the key that failed, or every key of the batch when the commit did.
    engineLog("store \"%s\": cannot save %s: %s", path.c_str(), keyList(writes, failed).c_str(),
              why.c_str());
    return false;
  }
};

namespace {
std::mutex gInstanceMutex;
KeyValueStore* gInstance = nullptr;
}  // namespace

KeyValueStore* KeyValueStore::getInstance() {
  std::lock_guard<std::mutex> lock(gInstanceMutex);
  if (!gInstance) gInstance = new KeyValueStore();
  return gInstance;
}

void KeyValueStore::destroyInstance() {
  std::lock_guard<std::mutex> lock(gInstanceMutex);
  delete gInstance;
  gInstance = nullptr;
}

KeyValueStore::KeyValueStore() : impl_(new Impl) {}

KeyValueStore::~KeyValueStore() { close(); }

bool KeyValueStore::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  impl_->closeFile();
  impl_->releaseFile();
  impl_->refusal.clear();
  impl_->values.clear();
  impl_->saved.clear();
  impl_->unsaved.clear();
  impl_->reportedFault = 0;
  impl_->readOnly = false;
  impl_->lostReported = false;
  impl_->path = path;
  // Until the file is read the values are defaults; they must never be written over it.
  impl_->onDefaults = true;
  if (path.empty()) {
    engineLog("store: no file name given; keeping values in memory");
    return false;
  }
  std::error_code ec;
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) {
    engineLog("store \"%s\" cannot be opened: cannot create folder \"%s\": %s; keeping values in "
              "memory", path.c_str(), parent.c_str(), ec.message().c_str());
    return false;
  }
  std::string reason;
  switch (takeFile(path, &impl_->heldFile, &impl_->fileFd, &reason)) {
    case TakeResult::Ok: break;
    case TakeResult::NotAFile:
    case TakeResult::HeldElsewhere:
      // Refused outright, with no line of its own: the caller reports it and does not run.
      impl_->refusal = "store \"" + path + "\": " + reason;
      return false;
    case TakeResult::Failed:
      engineLog("store \"%s\" cannot be opened: %s; keeping values in memory", path.c_str(),
                reason.c_str());
      return false;
  }
  std::map<std::string, Impl::Slot> file;
  // Opened for writing; a file that cannot be written now is still read, so that the session
  // starts from the player's values.
  auto openOrRead = [&](std::string* why) {
    OpenResult result = impl_->openFile(path, why, kOpenLockWaitMs, &file);
    if (result == OpenResult::Ok || result == OpenResult::Unusable) return result;
    impl_->notWritableWhy = result == OpenResult::ReadOnly ? "the file is read-only" : *why;
    if (result == OpenResult::ReadOnly) impl_->notWritableFault = SQLITE_READONLY;
    std::string readWhy;
    const OpenResult read = impl_->readFile(path, &readWhy, &file);
    if (read == OpenResult::Ok) {
      impl_->readOnly = true;
      return OpenResult::ReadOnly;
    }
    if (read == OpenResult::Unusable) *why = readWhy;
    else if (why->empty()) *why = readWhy;
    return read;
  };
  OpenResult result = openOrRead(&reason);
  if (result == OpenResult::Unusable) {
    std::string target, moveReason;
    // The lock stays on the file moved aside until the fresh one is taken.
    const auto movedFile = impl_->heldFile;
    if (!moveAside(path, &target, &moveReason)) {
      engineLog("store \"%s\" is not a usable database (%s) and cannot be moved aside: %s; "
                "keeping values in memory", path.c_str(), reason.c_str(), moveReason.c_str());
      return false;
    }
    std::string takeReason;
    const TakeResult taken = takeFile(path, &impl_->heldFile, &impl_->fileFd, &takeReason);
    letGoOfFile(movedFile);
    if (taken != TakeResult::Ok) {
      impl_->fileFd = -1;
      engineLog("store \"%s\" is not a usable database (%s); moved it to \"%s\", but a fresh "
                "store cannot be made there: %s; keeping values in memory", path.c_str(),
                reason.c_str(), target.c_str(), takeReason.c_str());
      return false;
    }
    engineLog("store \"%s\" is not a usable database (%s); moved it to \"%s\" and started a "
              "fresh store", path.c_str(), reason.c_str(), target.c_str());
    reason.clear();
    result = openOrRead(&reason);
  }
  if (result != OpenResult::Ok && result != OpenResult::ReadOnly) {
    engineLog("store \"%s\" cannot be opened: %s; keeping values in memory", path.c_str(),
              reason.c_str());
    return false;
  }
  impl_->onDefaults = false;
  impl_->saved = file;
  impl_->values = file;
  if (result == OpenResult::ReadOnly)
    engineLog("store \"%s\" cannot be written now (%s): its values are read; what is written is "
              "kept unsaved and saved when the file takes it", path.c_str(),
              impl_->notWritableWhy.c_str());
  return true;
}

bool KeyValueStore::flush() {
  std::function<void()> committed;
  bool ok;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bool hadUnsaved = !impl_->unsaved.empty();
    ok = impl_->flush();
    if (ok && hadUnsaved && impl_->put) committed = commitListener_;
  }
  if (committed) committed();
  return ok;
}

std::vector<KeyValueStore::Entry> KeyValueStore::savedEntries() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Entry> out;
  for (const auto& [key, slot] : impl_->saved) out.push_back(Entry{key, slot.type, slot.value});
  return out;
}

std::vector<KeyValueStore::Entry> KeyValueStore::unsavedEntries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return impl_->unsavedList();
}

std::vector<KeyValueStore::Entry> KeyValueStore::fileEntries() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Entry> out;
  if (impl_->onDefaults || impl_->path.empty()) return out;
  std::map<std::string, Impl::Slot> file;
  std::string why;
  if (impl_->readFile(impl_->path, &why, &file) != OpenResult::Ok) {
    engineLog("store \"%s\" cannot be read: %s", impl_->path.c_str(), why.c_str());
    return out;
  }
  for (const auto& [key, slot] : file) out.push_back(Entry{key, slot.type, slot.value});
  return out;
}

std::vector<KeyValueStore::Entry> KeyValueStore::saveOrReportLost() {
  std::lock_guard<std::mutex> lock(mutex_);
  return impl_->saveOrReportLost();
}

void KeyValueStore::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!impl_->lostReported) impl_->saveOrReportLost();
  impl_->closeFile();
  impl_->releaseFile();
  impl_->values.clear();
  impl_->saved.clear();
  impl_->unsaved.clear();
  impl_->readOnly = false;
  impl_->lostReported = false;
}

std::string KeyValueStore::refusal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return impl_->refusal;
}

bool KeyValueStore::isPersistent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return impl_->db != nullptr;
}

bool KeyValueStore::getBool(const std::string& key, bool defaultValue) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = impl_->values.find(key);
  return it == impl_->values.end() ? defaultValue : it->second.value != 0;
}

int KeyValueStore::getInt(const std::string& key, int defaultValue) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = impl_->values.find(key);
  return it == impl_->values.end() ? defaultValue : it->second.value;
}

bool KeyValueStore::writeBatch(const std::vector<Write>& writes) {
  return update([&writes](const Reader&) { return writes; });
}

bool KeyValueStore::update(const std::function<std::vector<Write>(const Reader&)>& change) {
  std::function<void()> committed;
  bool ok;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Reader read = [this](const std::string& key, int defaultValue) {
      auto it = impl_->values.find(key);
      return it == impl_->values.end() ? defaultValue : it->second.value;
    };
    ok = impl_->writeBatch(change(read));
    if (ok && impl_->put) committed = commitListener_;
  }
  if (committed) committed();
  return ok;
}

bool KeyValueStore::setBool(const std::string& key, bool value) {
  return writeBatch({Write{key, Type::Bool, value ? 1 : 0}});
}

bool KeyValueStore::setInt(const std::string& key, int value) {
  return writeBatch({Write{key, Type::Int, value}});
}

void KeyValueStore::setCommitListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  commitListener_ = std::move(listener);
}

std::vector<KeyValueStore::Entry> KeyValueStore::entries() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Entry> out;
  for (const auto& [key, slot] : impl_->values) out.push_back(Entry{key, slot.type, slot.value});
  return out;
}

}  // namespace zd
