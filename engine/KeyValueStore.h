#pragma once
// The persistent key-value store of booleans and 32-bit integers that holds everything the game
// remembers between launches. Backed by an SQLite file; every write is durable when the call
// returns, and keys that belong together are written as one batch. Keys are bound as SQL
// parameters.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace zd {

class KeyValueStore {
 public:
  // The shared handle every screen uses. Until open() succeeds it holds its values in memory.
  static KeyValueStore* getInstance();
  // Closes and forgets the shared handle (tests and shutdown).
  static void destroyInstance();

  KeyValueStore();
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // Opens (creating when absent, with its folders) the store file at `path`. A file that is not a
  // usable database is moved aside as "<path>.corrupt-<n>" (never deleted) and a fresh store is
  // made. A file that may only be read is opened read-only (one line): the values are its own
  // and every write stays unsaved. When the file cannot be opened at all, logs one line and keeps
  // working in memory with the defaults, which are never written to any file. Returns true when
  // the store is backed by the file.
  // The file is held for this process while it is open (an exclusive lock that ends with the
  // process however it ends): a file another process holds, or a name that is not a regular file
  // (a device, a FIFO, a socket, a folder), is refused outright, untouched and with no line of
  // its own; refusal() then says why.
  // A file that cannot be written now (read-only, a full disk, a lock held past the wait) is
  // still read, with nothing left behind that could stop a later session from writing: the
  // session starts from its values, its writes stay unsaved, and every write, flush() and the
  // last try at exit open it for writing again. A file whose schema is not the store's one
  // table is damaged, as a corrupt one is.
  bool open(const std::string& path);
  // Why the last open() refused its file, naming it ("store \"F\": ..."); empty when it did not.
  // A program should not run a session on a refused store.
  std::string refusal() const;
  // Gives unsaved writes one last try (saveOrReportLost, unless done already), then closes.
  void close();
  bool isPersistent() const;

  // Reads; an absent key gives the default.
  bool getBool(const std::string& key, bool defaultValue = false);
  int getInt(const std::string& key, int defaultValue = 0);
  enum class Type { Bool, Int };
  // One key's new value in a batch.
  struct Write {
    std::string key;
    Type type;
    int value;  // booleans as 0 or 1
  };
  // Writes every key of `writes` in one transaction: when the call returns true they are all on
  // disk, and after a crash the file holds either all of them or none. A key named twice takes
  // its last value. When the database refuses the batch nothing changes, one line is logged and
  // the call returns false. When the file cannot take it now (a lock held elsewhere, waited for at
  // most a few milliseconds; a full disk; a read-only file) it returns false too, but the batch
  // is kept as unsaved: reads return its values, and it is written, whole and before anything
  // newer, by the next write, flush() or close(); one line per fault, one when saved again.
  // Without a file the values change in memory only; the call returns true before open() and
  // false after an open() that failed (nothing is saved).
  bool writeBatch(const std::vector<Write>& writes);
  // The values reads return, as a change sees them.
  using Reader = std::function<int(const std::string& key, int defaultValue)>;
  // Reads the current values and writes the batch `change` makes of them, as one step: no other
  // call, on any thread, comes between the read and the write (a counter raised from two threads
  // keeps both raises). `change` must not call the store. Saved and kept as writeBatch says (an empty
  // batch tries the unsaved writes again).
  bool update(const std::function<std::vector<Write>(const Reader& read)>& change);
  // Writes of one key, as a batch of one.
  bool setBool(const std::string& key, bool value);
  bool setInt(const std::string& key, int value);

  struct Entry {
    std::string key;
    Type type;
    int value;
  };
  // Every key the store holds (what reads return), sorted by name.
  std::vector<Entry> entries();
  // What the file holds now, read afresh from it (another process may have changed it), sorted
  // by name; empty without a file.
  std::vector<Entry> fileEntries();
  // At exit: one last try for the unsaved writes, waiting for a lock up to 2 s; returns what
  // is still not in the file, named in one line (empty: nothing is lost).
  std::vector<Entry> saveOrReportLost();
  // What the file holds, as far as this store has written and read it, sorted by name.
  std::vector<Entry> savedEntries();
  // The latest value of every key that is not in the file yet, sorted by name.
  std::vector<Entry> unsavedEntries();
  // Tries the unsaved writes again now (the app goes to the background). True when none is left.
  bool flush();

  // Called after each committed batch (on the writing thread, outside the store's
  // lock): where the file lives in memory (the browser), the backend then copies it to lasting
  // storage. Null removes it.
  void setCommitListener(std::function<void()> listener);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  mutable std::mutex mutex_;
  std::function<void()> commitListener_;
};

}  // namespace zd
