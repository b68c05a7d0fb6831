#include "engine/KeyValueStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "support/SyncKillVfs.h"

namespace zd {
namespace {
namespace fs = std::filesystem;
using Type = KeyValueStore::Type;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Another connection to the file holding a write transaction (`begin`), as another process with
// the file open would; null when it could not take it. letGo() ends it.
sqlite3* holdWriteLock(const std::string& path, const char* begin = "BEGIN IMMEDIATE") {
  sqlite3* other = nullptr;
  if (sqlite3_open(path.c_str(), &other) == SQLITE_OK &&
      sqlite3_exec(other, begin, nullptr, nullptr, nullptr) == SQLITE_OK)
    return other;
  sqlite3_close(other);
  return nullptr;
}

void letGo(sqlite3* other) {
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

// A temporary folder for store files, removed afterwards; engine log lines are captured.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zd-store-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/save/store.db";
    setLogToStdout(false);
    setLogSink([this](const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    setLogSink(nullptr);
    setLogToStdout(true);
    fs::remove_all(dir_);
  }

  std::string dir_;
  std::string path_;
  std::vector<std::string> lines_;
};

TEST_F(StoreTest, CleanStoreGivesDefaultsAndCreatesTheFile) {
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));  // the "save" folder does not exist yet
  EXPECT_TRUE(store.isPersistent());
  EXPECT_TRUE(fs::is_regular_file(path_));
  EXPECT_FALSE(store.getBool("muteon"));
  EXPECT_FALSE(store.getBool("item4owned"));
  EXPECT_FALSE(store.getBool("level2unlocked"));
  EXPECT_EQ(store.getInt("ncoin"), 0);
  EXPECT_EQ(store.getInt("ngame"), 0);
  EXPECT_EQ(store.getInt("ls_currentpage", 1), 1);
  EXPECT_TRUE(store.getBool("absent", true));
  EXPECT_EQ(store.getInt("absent", -7), -7);
  EXPECT_TRUE(store.entries().empty());
  EXPECT_TRUE(lines_.empty());
}

TEST_F(StoreTest, ValuesSurviveCloseAndReopen) {
  {
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    store.setBool("muteon", true);
    store.setInt("ncoin", 1234);
    store.setInt("ngame", 1);
    store.setInt("ngame", 2);  // overwrites
    store.setInt("low", INT_MIN);
    store.setInt("high", INT_MAX);
    store.setBool("item1owned", false);
  }
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  EXPECT_TRUE(store.getBool("muteon"));
  EXPECT_EQ(store.getInt("ncoin"), 1234);
  EXPECT_EQ(store.getInt("ngame"), 2);
  EXPECT_EQ(store.getInt("low"), INT_MIN);
  EXPECT_EQ(store.getInt("high"), INT_MAX);
  EXPECT_FALSE(store.getBool("item1owned", true));  // stored false, not absent
  EXPECT_EQ(store.entries().size(), 6u);

  store.close();
  EXPECT_FALSE(store.isPersistent());
  EXPECT_EQ(store.getInt("ncoin"), 0);
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 1234);
}

TEST_F(StoreTest, TypesConvertOnReadAndFollowTheLastWrite) {
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  store.setBool("b", true);
  store.setInt("i", -5);
  store.setInt("zero", 0);
  store.setInt("k", 3);
  store.setBool("k", false);
  EXPECT_EQ(store.getInt("b"), 1);
  EXPECT_TRUE(store.getBool("i"));
  EXPECT_FALSE(store.getBool("zero", true));
  EXPECT_EQ(store.getInt("k", 9), 0);

  store.close();
  ASSERT_TRUE(store.open(path_));
  std::vector<KeyValueStore::Entry> e = store.entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].key, "b");
  EXPECT_EQ(e[0].type, Type::Bool);
  EXPECT_EQ(e[0].value, 1);
  EXPECT_EQ(e[1].key, "i");
  EXPECT_EQ(e[1].type, Type::Int);
  EXPECT_EQ(e[1].value, -5);
  EXPECT_EQ(e[2].key, "k");
  EXPECT_EQ(e[2].type, Type::Bool);
  EXPECT_EQ(e[2].value, 0);
  EXPECT_EQ(e[3].key, "zero");
  EXPECT_EQ(e[3].type, Type::Int);
}

TEST_F(StoreTest, EntriesAreSortedByKeyWithTheirTypes) {
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  store.setInt("ngame", 3);
  store.setBool("muteon", true);
  store.setInt("ls_currentpage", 2);
  store.setBool("item3owned", true);
  store.setInt("Zeta", 7);  // upper case sorts before lower case
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<KeyValueStore::Entry> e = store.entries();
    ASSERT_EQ(e.size(), 5u);
    const std::vector<std::string> keys = {"Zeta", "item3owned", "ls_currentpage", "muteon",
                                           "ngame"};
    const std::vector<Type> types = {Type::Int, Type::Bool, Type::Int, Type::Bool, Type::Int};
    const std::vector<int> values = {7, 1, 2, 1, 3};
    for (size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].key, keys[i]);
      EXPECT_EQ(e[i].type, types[i]) << e[i].key;
      EXPECT_EQ(e[i].value, values[i]) << e[i].key;
    }
    store.close();  // second pass: the same listing read back from the file
    ASSERT_TRUE(store.open(path_));
  }
}

TEST_F(StoreTest, KeysWithQuotesAndSqlRoundTripWithoutTouchingOtherRows) {
  const std::vector<std::string> keys = {
      "it's",
      "say \"hi\"",
      "x'); DROP TABLE entries; --",
      "a' OR '1'='1",
      "'; DELETE FROM entries; SELECT '",
      "ncoin', 'int', 999); --",
      "%_*?",
      "",
      "kl\xc3\xbc\x63 \xe2\x82\xac",
  };
  {
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    store.setInt("ncoin", 42);
    for (size_t i = 0; i < keys.size(); ++i) store.setInt(keys[i], static_cast<int>(i) + 100);
    store.setBool("x'); DROP TABLE entries; --", true);
  }
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 42);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == "x'); DROP TABLE entries; --") continue;
    EXPECT_EQ(store.getInt(keys[i], -1), static_cast<int>(i) + 100) << keys[i];
  }
  EXPECT_TRUE(store.getBool("x'); DROP TABLE entries; --"));
  std::vector<KeyValueStore::Entry> e = store.entries();
  ASSERT_EQ(e.size(), keys.size() + 1);
  for (size_t i = 1; i < e.size(); ++i) EXPECT_LT(e[i - 1].key, e[i].key);
  EXPECT_TRUE(lines_.empty());
}

// The child writes and is killed the moment the write returns: nothing may be left to flush.
TEST_F(StoreTest, WriteIsDurableWhenTheCallReturns) {
  {
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    store.setInt("ncoin", 1);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KeyValueStore store;
    if (!store.open(path_)) _exit(3);
    store.setBool("item4owned", true);
    store.setInt("ncoin", 5025);
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 5025);
  EXPECT_TRUE(store.getBool("item4owned"));
  EXPECT_TRUE(lines_.empty());
}

using Write = KeyValueStore::Write;

TEST_F(StoreTest, BatchWritesEveryKeyTogether) {
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  store.setInt("ncoin", 150);
  EXPECT_TRUE(store.writeBatch({{"ncoin", Type::Int, 50},
                                {"item1owned", Type::Bool, 1},
                                {"level2unlocked", Type::Bool, 1},
                                {"level3unlocked", Type::Bool, 1},
                                {"ncoin", Type::Int, 40}}));  // a key named twice: the last wins
  EXPECT_TRUE(store.writeBatch({}));
  EXPECT_EQ(store.getInt("ncoin"), 40);
  EXPECT_TRUE(store.getBool("item1owned"));
  store.close();
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 40);
  EXPECT_TRUE(store.getBool("item1owned"));
  EXPECT_TRUE(store.getBool("level2unlocked"));
  EXPECT_TRUE(store.getBool("level3unlocked"));
  EXPECT_EQ(store.entries().size(), 4u);
  EXPECT_TRUE(lines_.empty());

  // Without a file the batch lands in memory.
  KeyValueStore memory;
  EXPECT_TRUE(memory.writeBatch({{"ncoin", Type::Int, 7}, {"muteon", Type::Bool, 1}}));
  EXPECT_EQ(memory.getInt("ncoin"), 7);
  EXPECT_TRUE(memory.getBool("muteon"));
}

// A write the database refuses (here a trigger another connection put on the table) fails the
// whole batch: neither the file nor the values read back change, and one line says which key.
TEST_F(StoreTest, RefusedBatchChangesNothing) {
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  store.setInt("ncoin", 150);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         "CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.key = 'refused'"
                         " BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);

  EXPECT_FALSE(store.writeBatch({{"ncoin", Type::Int, 50}, {"refused", Type::Bool, 1}}));
  EXPECT_EQ(store.getInt("ncoin"), 150);
  EXPECT_FALSE(store.getBool("refused"));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].rfind("engine: ", 0), 0u) << lines_[0];
  EXPECT_TRUE(contains(lines_[0], path_)) << lines_[0];
  EXPECT_TRUE(contains(lines_[0], "\"refused\"")) << lines_[0];
  EXPECT_FALSE(store.setBool("refused", true));
  EXPECT_FALSE(store.getBool("refused"));
  // The store goes on working after a refused batch.
  EXPECT_TRUE(store.writeBatch({{"ncoin", Type::Int, 60}, {"item3owned", Type::Bool, 1}}));
  store.close();
  // (A trigger of its own would make the file damaged at the next open.)
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 60);
  EXPECT_TRUE(store.getBool("item3owned"));
  EXPECT_EQ(store.entries().size(), 2u);
}

// A child writes one batch and is killed right after each write, and then each sync, that SQLite
// makes in turn, until a child finishes without meeting the kill: every file left behind holds
// the whole batch or none of it, and both states occur.
TEST_F(StoreTest, BatchIsAllOrNothingWhenKilledAtAnyWriteOrSync) {
  ASSERT_TRUE(synckill::install());
  const int kKeys = 40;
  auto keyOf = [](int i) { return "k" + std::to_string(i); };
  std::vector<Write> batch;
  for (int i = 0; i < kKeys; ++i) batch.push_back({keyOf(i), Type::Int, 1000 + i});
  int kills = 0, killedBefore = 0;
  for (synckill::At at : {synckill::At::Write, synckill::At::Sync}) {
    SCOPED_TRACE(at == synckill::At::Write ? "writes" : "syncs");
    for (int killAfter = 1;; ++killAfter) {
      SCOPED_TRACE(killAfter);
      fs::remove_all(dir_ + "/save");
      {
        KeyValueStore seed;
        ASSERT_TRUE(seed.open(path_));
        for (int i = 0; i < kKeys; i += 2) seed.setInt(keyOf(i), i);
      }
      const synckill::Outcome outcome = synckill::inChild([&] {
        KeyValueStore store;
        if (!store.open(path_)) return false;
        synckill::arm(killAfter, at);
        return store.writeBatch(batch);
      });
      ASSERT_NE(outcome, synckill::Outcome::Failed);
      KeyValueStore store;
      ASSERT_TRUE(store.open(path_));
      const bool after = store.getInt(keyOf(1), -1) == 1001;
      for (int i = 0; i < kKeys; ++i)
        EXPECT_EQ(store.getInt(keyOf(i), -1), after ? 1000 + i : (i % 2 ? -1 : i)) << keyOf(i);
      if (outcome == synckill::Outcome::Finished) {
        EXPECT_TRUE(after);
        break;
      }
      ++kills;
      if (!after) ++killedBefore;
      ASSERT_LT(killAfter, 50) << "the batch never finished";
    }
  }
  EXPECT_GT(kills, killedBefore);  // some kills came after the commit
  EXPECT_GT(killedBefore, 0);      // and some before it
}

TEST_F(StoreTest, GarbageFileIsMovedAsideIntactAndAFreshStoreWorks) {
  fs::create_directories(dir_ + "/save");
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
  writeFile(path_, garbage);
  writeFile(path_ + "-wal", "stale wal bytes");
  writeFile(path_ + "-shm", "stale shm bytes");
  writeFile(path_ + ".corrupt-1", "an earlier casualty");  // must not be overwritten

  {
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    EXPECT_TRUE(store.isPersistent());
    EXPECT_EQ(store.getInt("ncoin", 3), 3);
    store.setInt("ncoin", 77);
  }
  EXPECT_EQ(readFile(path_ + ".corrupt-1"), "an earlier casualty");
  EXPECT_EQ(readFile(path_ + ".corrupt-2"), garbage);
  EXPECT_EQ(readFile(path_ + ".corrupt-2-wal"), "stale wal bytes");
  EXPECT_EQ(readFile(path_ + ".corrupt-2-shm"), "stale shm bytes");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].rfind("engine: ", 0), 0u) << lines_[0];
  EXPECT_TRUE(contains(lines_[0], path_)) << lines_[0];
  EXPECT_TRUE(contains(lines_[0], path_ + ".corrupt-2")) << lines_[0];

  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 77);
  EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(StoreTest, DatabaseFailingItsIntegrityCheckIsMovedAside) {
  {
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    for (int i = 0; i < 400; ++i) store.setInt("key" + std::to_string(i), i);
  }
  // Overwrite the second page (the table's root) with junk; the header stays valid.
  std::string bytes = readFile(path_);
  ASSERT_GT(bytes.size(), 3u * 4096);
  const size_t pageSize = (static_cast<unsigned char>(bytes[16]) << 8) |
                          static_cast<unsigned char>(bytes[17]);
  ASSERT_GT(pageSize, 0u);
  for (size_t i = pageSize; i < 2 * pageSize; ++i) bytes[i] = static_cast<char>(0xA5 ^ i);
  writeFile(path_, bytes);

  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  EXPECT_TRUE(store.entries().empty());
  EXPECT_EQ(readFile(path_ + ".corrupt-1"), bytes);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(contains(lines_[0], ".corrupt-1")) << lines_[0];
}

TEST_F(StoreTest, DatabaseOfAnotherLayoutIsMovedAside) {
  {
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    store.setInt("ncoin", 5);
  }
  // Rename the column "type" in the stored CREATE statement to "tipe": the same length, so the
  // file stays a well-formed database, but the store's statements no longer fit its table.
  std::string good = readFile(path_);
  ASSERT_EQ(good.compare(0, 16, std::string("SQLite format 3\0", 16)), 0);
  size_t col = good.find("type TEXT");
  ASSERT_NE(col, std::string::npos);
  good.replace(col, 4, "tipe");
  size_t check = good.find("(type IN", col);
  ASSERT_NE(check, std::string::npos);
  good.replace(check, 5, "(tipe");
  writeFile(path_, good);

  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 0);
  store.setInt("ncoin", 6);
  EXPECT_EQ(readFile(path_ + ".corrupt-1"), good);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(contains(lines_[0], "not a usable database")) << lines_[0];
}

struct UnopenableCase {
  const char* what;
  void (*prepare)(const std::string& dir);
  const char* path;  // relative to the temporary folder
};

TEST_F(StoreTest, UnopenablePathFallsBackToMemoryWithOneLogLine) {
  const std::vector<UnopenableCase> cases = {
      {"a path under a regular file",
       [](const std::string& dir) { writeFile(dir + "/plain", "x"); }, "plain/store.db"},
      {"a path two levels under a regular file",
       [](const std::string& dir) { writeFile(dir + "/plain2", "x"); }, "plain2/sub/store.db"},
  };
  for (const UnopenableCase& c : cases) {
    SCOPED_TRACE(c.what);
    lines_.clear();
    c.prepare(dir_);
    const std::string path = dir_ + "/" + c.path;
    KeyValueStore store;
    EXPECT_FALSE(store.open(path));
    EXPECT_FALSE(store.isPersistent());
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].rfind("engine: ", 0), 0u) << lines_[0];
    EXPECT_TRUE(contains(lines_[0], path)) << lines_[0];
    EXPECT_TRUE(contains(lines_[0], "memory")) << lines_[0];
    // Nothing was taken for corruption and moved.
    EXPECT_FALSE(fs::exists(path + ".corrupt-1"));
    // The store keeps working in memory.
    EXPECT_EQ(store.getInt("ncoin"), 0);
    store.setInt("ncoin", 9);
    store.setBool("muteon", true);
    EXPECT_EQ(store.getInt("ncoin"), 9);
    EXPECT_TRUE(store.getBool("muteon"));
    EXPECT_EQ(store.entries().size(), 2u);
    EXPECT_EQ(lines_.size(), 1u);
  }
  EXPECT_EQ(readFile(dir_ + "/plain"), "x");
}

// A store name that is a folder, a FIFO, a socket or a device (here a link to one, which the store
// follows as it follows any link) is refused at once, without blocking, and left as it is: no
// fresh file in its place, nothing moved aside, no line of the store's own (the caller reports
// the refusal). Only a regular file with damaged content is ever moved aside.
TEST_F(StoreTest, ANameThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
  fs::create_directories(dir_ + "/save");
  const std::string folder = dir_ + "/save/folder.db", fifo = dir_ + "/save/fifo.db";
  const std::string socketPath = dir_ + "/save/socket.db", device = dir_ + "/save/device.db";
  fs::create_directories(folder);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink("/dev/full", device);
  struct Case {
    std::string path;
    const char* kind;
    fs::file_type type;
  };
  const Case cases[] = {{folder, "a folder", fs::file_type::directory},
                        {fifo, "a FIFO", fs::file_type::fifo},
                        {socketPath, "a socket", fs::file_type::socket},
                        {device, "a character device", fs::file_type::character}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    lines_.clear();
    KeyValueStore store;
    EXPECT_FALSE(store.open(c.path));
    EXPECT_FALSE(store.isPersistent());
    EXPECT_TRUE(contains(store.refusal(), c.path)) << store.refusal();
    EXPECT_TRUE(contains(store.refusal(), std::string("not a regular file (") + c.kind + ")"))
        << store.refusal();
    EXPECT_TRUE(lines_.empty());
    EXPECT_EQ(fs::status(c.path).type(), c.type);
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.path + ".corrupt-1")));
    // Nothing of it is ever written anywhere.
    EXPECT_FALSE(store.setInt("ncoin", 5));
  }
  EXPECT_TRUE(fs::is_symlink(device));
  close(sock);
  KeyValueStore store;
  EXPECT_TRUE(store.open(path_));
  EXPECT_TRUE(store.refusal().empty());
}

// One process owns a save: while a process holds the store, another one's open() is refused
// with the file's name (and leaves the file alone); stores of one process share the hold; the
// hold ends with the process, also when it is killed, and the next process opens the file.
TEST_F(StoreTest, AStoreAnotherProcessHoldsIsRefusedUntilThatProcessEnds) {
  {
    KeyValueStore seed;
    ASSERT_TRUE(seed.open(path_));
    ASSERT_TRUE(seed.setInt("ncoin", 150));
  }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    KeyValueStore store;
    char ok = store.open(path_) ? 1 : 0;
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  {
    KeyValueStore second;
    EXPECT_FALSE(second.open(path_));
    EXPECT_EQ(second.refusal(), "store \"" + path_ +
                                    "\": another running game has it open (one process owns a "
                                    "save at a time)");
    EXPECT_FALSE(second.setInt("ncoin", 175));
    EXPECT_TRUE(lines_.empty());
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  KeyValueStore first;
  ASSERT_TRUE(first.open(path_));
  EXPECT_EQ(first.getInt("ncoin"), 150);
  // Another store of this process shares the hold, and the hold outlives the first to close.
  KeyValueStore reader;
  ASSERT_TRUE(reader.open(path_));
  EXPECT_EQ(reader.getInt("ncoin"), 150);
  first.close();
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    KeyValueStore store;
    _exit(store.open(path_) ? 0 : store.refusal().empty() ? 1 : 3);
  }
  int status = 0;
  waitpid(other, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);  // still held by `reader`
}

TEST_F(StoreTest, WritesBeforeOpenLiveInMemoryAndOpenStartsFromTheFile) {
  {
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    store.setInt("ncoin", 10);
  }
  KeyValueStore store;
  EXPECT_FALSE(store.isPersistent());
  store.setInt("ncoin", 500);
  store.setBool("muteon", true);
  EXPECT_EQ(store.getInt("ncoin"), 500);
  EXPECT_TRUE(store.getBool("muteon"));
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 10);
  EXPECT_FALSE(store.getBool("muteon"));
}

TEST_F(StoreTest, WritesFromSeveralThreadsAreAllKept) {
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  const int kThreads = 4, kWrites = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kWrites; ++i) {
        store.setInt("t" + std::to_string(t) + "-" + std::to_string(i), t * 1000 + i);
        store.setInt("shared", t);
        EXPECT_GE(store.getInt("shared", -1), 0);
        EXPECT_FALSE(store.entries().empty());
      }
    });
  for (std::thread& th : threads) th.join();
  store.close();
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.entries().size(), static_cast<size_t>(kThreads * kWrites + 1));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(store.getInt("t" + std::to_string(t) + "-" + std::to_string(i), -1),
                t * 1000 + i);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(StoreTest, SharedInstanceIsOneObjectUntilDestroyed) {
  KeyValueStore* shared = KeyValueStore::getInstance();
  EXPECT_EQ(KeyValueStore::getInstance(), shared);
  ASSERT_TRUE(shared->open(path_));
  shared->setInt("ncoin", 31);
  EXPECT_EQ(KeyValueStore::getInstance()->getInt("ncoin"), 31);
  KeyValueStore::destroyInstance();

  KeyValueStore* fresh = KeyValueStore::getInstance();
  EXPECT_FALSE(fresh->isPersistent());
  EXPECT_EQ(fresh->getInt("ncoin"), 0);
  ASSERT_TRUE(fresh->open(path_));
  EXPECT_EQ(fresh->getInt("ncoin"), 31);
  KeyValueStore::destroyInstance();
}

// Another connection holding a write transaction (another process with the file open): writes
// wait a few milliseconds, then stay unsaved but readable; the next write after the lock is
// gone saves them all, in order, and says so once.
TEST_F(StoreTest, WritesALockHeldElsewhereRefusesAreKeptAndSavedLater) {
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  ASSERT_TRUE(store.setInt("ncoin", 3));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT OR REPLACE INTO entries VALUES ('x', 'int', 1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_FALSE(store.setInt("ncoin", 75));
  EXPECT_FALSE(store.writeBatch({{"ncoin", Type::Int, 25}, {"item1owned", Type::Bool, 1}}));
  EXPECT_FALSE(store.flush());
  // The game goes on with what it wrote; nothing claims the file has it.
  EXPECT_EQ(store.getInt("ncoin"), 25);
  EXPECT_TRUE(store.getBool("item1owned"));
  ASSERT_EQ(store.savedEntries().size(), 1u);
  EXPECT_EQ(store.savedEntries()[0].value, 3);
  ASSERT_EQ(store.unsavedEntries().size(), 2u);
  EXPECT_EQ(store.unsavedEntries()[1].key, "ncoin");
  EXPECT_EQ(store.unsavedEntries()[1].value, 25);
  ASSERT_EQ(lines_.size(), 1u);  // one line for the fault, however many writes meet it
  EXPECT_EQ(lines_[0], "engine: store \"" + path_ +
                           "\": cannot save \"ncoin\" now: database is locked; kept unsaved and tried again");
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);

  EXPECT_TRUE(store.setBool("muteon", true));
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[1], "engine: store \"" + path_ + "\": saved again (2 waiting writes)");
  EXPECT_TRUE(store.unsavedEntries().empty());
  store.close();
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 25);  // the newest value, not an older one saved late
  EXPECT_TRUE(store.getBool("item1owned"));
  EXPECT_TRUE(store.getBool("muteon"));
}

// A lock another process lets go of only after a while: the write does not wait it out (the
// main thread must not stall), it stays unsaved and the next try saves it.
TEST_F(StoreTest, AWriteDoesNotWaitOutALockHeldElsewhere) {
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  sqlite3* other = holdWriteLock(path_);
  ASSERT_NE(other, nullptr);
  // Far longer than a write may wait, far shorter than the wait at open.
  std::thread later([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    letGo(other);
  });
  const bool saved = store.setInt("ncoin", 12);
  later.join();
  EXPECT_FALSE(saved) << "the write waited until the lock was gone";
  EXPECT_EQ(store.unsavedEntries().size(), 1u);
  EXPECT_EQ(store.getInt("ncoin"), 12);
  EXPECT_TRUE(store.flush());
  EXPECT_TRUE(store.unsavedEntries().empty());
}

// Unsaved writes get a last try when the store closes (the game exits).
TEST_F(StoreTest, UnsavedWritesAreSavedAtClose) {
  {
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    sqlite3* other = holdWriteLock(path_, "BEGIN EXCLUSIVE");
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(store.setInt("ncoin", 40));
    letGo(other);
  }
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 40);
}

// Faults of the file system itself, through the test VFS: a full disk, a file the process may
// only read, a file that does not open at all.
TEST_F(StoreTest, AFullDiskKeepsWritesUntilThereIsRoom) {
  ASSERT_TRUE(synckill::install());
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  ASSERT_TRUE(store.setInt("ncoin", 1));
  synckill::failWrites(SQLITE_FULL);
  EXPECT_FALSE(store.setInt("ncoin", 2));
  EXPECT_FALSE(store.setInt("ncoin", 3));
  synckill::failWrites(0);
  EXPECT_EQ(store.getInt("ncoin"), 3);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(contains(lines_[0], "full")) << lines_[0];
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(lines_.size(), 2u);
  store.close();
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 3);
}

TEST_F(StoreTest, AReadOnlyFileIsReadAndItsWritesStayUnsaved) {
  ASSERT_TRUE(synckill::install());
  {
    KeyValueStore seed;
    ASSERT_TRUE(seed.open(path_));
    seed.setInt("ncoin", 500);
    seed.setBool("level2unlocked", true);
  }
  synckill::openReadOnly(true);
  KeyValueStore store;
  EXPECT_TRUE(store.open(path_));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "engine: store \"" + path_ +
                           "\" cannot be written now (the file is read-only): its values are "
                           "read; what is written is kept unsaved and saved when the file takes it");
  // The session starts from the player's values, not from defaults.
  EXPECT_EQ(store.getInt("ncoin"), 500);
  EXPECT_TRUE(store.getBool("level2unlocked"));
  EXPECT_FALSE(store.setInt("ncoin", 450));
  EXPECT_EQ(store.getInt("ncoin"), 450);
  ASSERT_EQ(store.savedEntries().size(), 2u);
  EXPECT_EQ(store.savedEntries()[1].value, 500);
  EXPECT_EQ(lines_.size(), 2u);
  EXPECT_TRUE(contains(lines_[1], "cannot save \"ncoin\" now")) << lines_[1];
  store.close();
  synckill::openReadOnly(false);
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 500);
}

// A file that cannot be opened for writing at launch (a full disk: the log's index cannot be
// made; another connection holding the file in exclusive locking mode past the open wait) is
// still read: the session starts from the player's balance, its writes stay unsaved and every
// write tries to open the file for writing again; once it can, everything kept is saved.
TEST_F(StoreTest, AFileThatCannotBeOpenedForWritingAtLaunchIsReadAndSavedWhenItCan) {
  ASSERT_TRUE(synckill::install());
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::function<void()> mend;
    const char* why;
  };
  sqlite3* holder = nullptr;
  const Case cases[] = {
      {"a full disk", [] { synckill::failSharedMemory(SQLITE_IOERR_SHMSIZE); },
       [] { synckill::failSharedMemory(0); }, "disk I/O error"},
      {"a lock held past the open wait",
       [&] {
         ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr,
                                nullptr, nullptr),
                   SQLITE_OK);
       },
       [&] {
         sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
         sqlite3_close(holder);
         holder = nullptr;
       },
       "database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ + "/save");
    {
      KeyValueStore seed;
      ASSERT_TRUE(seed.open(path_));
      ASSERT_TRUE(seed.writeBatch({{"ncoin", Type::Int, 100}, {"item1owned", Type::Bool, 1}}));
    }
    lines_.clear();
    c.fault();
    KeyValueStore store;
    EXPECT_TRUE(store.open(path_));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_TRUE(contains(lines_[0], "cannot be written now (")) << lines_[0];
    EXPECT_TRUE(contains(lines_[0], c.why)) << lines_[0];
    EXPECT_EQ(store.getInt("ncoin"), 100);  // the real balance, not the default
    EXPECT_TRUE(store.getBool("item1owned"));
    EXPECT_FALSE(store.setInt("ncoin", 332));
    EXPECT_EQ(store.getInt("ncoin"), 332);
    EXPECT_EQ(store.unsavedEntries().size(), 1u);
    c.mend();
    EXPECT_TRUE(store.setBool("muteon", true));  // opens the file for writing and saves both
    EXPECT_TRUE(store.unsavedEntries().empty());
    store.close();
    KeyValueStore after;
    ASSERT_TRUE(after.open(path_));
    EXPECT_EQ(after.getInt("ncoin"), 332);
    EXPECT_TRUE(after.getBool("muteon"));
    EXPECT_TRUE(after.getBool("item1owned"));
  }
}

// A session on a file it may not write (as an unprivileged user: chmod 444) leaves nothing
// behind, such as a read-only "-shm", that would stop a later session from writing once the file
// may be written again. Root may write any file, so the sessions run as "nobody" in a child.
TEST_F(StoreTest, AReadOnlySessionLeavesNothingThatStopsALaterOneFromWriting) {
  fs::create_directories(dir_ + "/save");
  const bool root = getuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((dir_ + "/save").c_str(), 65534, 65534), 0);
  }
  const synckill::Outcome outcome = synckill::inChild([&] {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
    auto fail = [](const char* what) {
      std::fprintf(stderr, "%s\n", what);
      return false;
    };
    {
      KeyValueStore seed;
      if (!seed.open(path_) || !seed.setInt("ncoin", 70)) return fail("seed");
    }
    if (chmod(path_.c_str(), 0444) != 0) return fail("chmod 444");
    {
      KeyValueStore readOnly;
      if (!readOnly.open(path_) || readOnly.getInt("ncoin") != 70) return fail("read-only read");
      if (readOnly.setInt("ncoin", 80)) return fail("a read-only write reported saved");
    }
    if (fs::exists(path_ + "-shm") || fs::exists(path_ + "-wal")) return fail("side files left");
    if (chmod(path_.c_str(), 0644) != 0) return fail("chmod 644");
    KeyValueStore later;
    if (!later.open(path_) || !later.setInt("ncoin", 90)) return fail("a later write failed");
    later.close();
    KeyValueStore check;
    return check.open(path_) && check.getInt("ncoin") == 90 ? true : fail("not saved");
  });
  EXPECT_EQ(outcome, synckill::Outcome::Finished);
}

// A file whose schema holds anything beside the store's one table (a trigger, a view, another
// table or index, other columns) is damaged, as a corrupt one is: moved aside with one line and
// a fresh store made, so that nothing can hide or undo what is written (a trigger deleting every
// inserted row made a purchase report saved while the file never held it).
TEST_F(StoreTest, AFileWhoseSchemaIsNotTheStoresIsMovedAside) {
  struct Case {
    const char* what;
    const char* sql;
    const char* names;
  };
  const Case cases[] = {
      {"a trigger", "CREATE TRIGGER eat AFTER INSERT ON entries BEGIN DELETE FROM entries; END",
       "trigger \"eat\""},
      {"a view", "CREATE VIEW v AS SELECT key FROM entries", "view \"v\""},
      {"another table", "CREATE TABLE other (x)", "table \"other\""},
      {"an index", "CREATE INDEX byvalue ON entries (value)", "index \"byvalue\""},
      {"another column", "ALTER TABLE entries ADD COLUMN extra INTEGER", "columns (key,type,value,extra)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ + "/save");
    {
      KeyValueStore seed;
      ASSERT_TRUE(seed.open(path_));
      ASSERT_TRUE(seed.setInt("ncoin", 40));
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    lines_.clear();
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_TRUE(contains(lines_[0], "is not a usable database")) << lines_[0];
    EXPECT_TRUE(contains(lines_[0], c.names)) << lines_[0];
    EXPECT_TRUE(fs::exists(path_ + ".corrupt-1"));
    EXPECT_EQ(store.getInt("ncoin"), 0);
    ASSERT_TRUE(store.setBool("item3owned", true));
    const std::vector<KeyValueStore::Entry> held = store.fileEntries();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].key, "item3owned");
  }
}

// At exit the unsaved writes get one last try that waits for a lock up to 2 s (a lock let go of
// within that is met and they are saved); what is still not in the file is named in one line,
// each key with its value. What the file holds is read afresh, also after another connection
// changed it.
TEST_F(StoreTest, AtExitUnsavedWritesGetALastTryAndWhatIsLostIsNamed) {
  for (bool letGoSoon : {true, false}) {
    SCOPED_TRACE(letGoSoon ? "the lock goes within the wait" : "the lock outlasts it");
    fs::remove_all(dir_ + "/save");
    lines_.clear();
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    ASSERT_TRUE(store.setInt("ncoin", 3));
    sqlite3* other = holdWriteLock(path_);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(store.setInt("ncoin", 9));
    EXPECT_FALSE(store.setBool("muteon", true));
    std::thread release;
    if (letGoSoon)
      release = std::thread([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        letGo(other);
      });
    lines_.clear();
    const std::vector<KeyValueStore::Entry> lost = store.saveOrReportLost();
    if (release.joinable()) release.join();
    if (letGoSoon) {
      EXPECT_TRUE(lost.empty());
      std::vector<KeyValueStore::Entry> held = store.fileEntries();
      ASSERT_EQ(held.size(), 2u);
      EXPECT_EQ(held[1].value, 9);
    } else {
      ASSERT_EQ(lost.size(), 2u);
      ASSERT_EQ(lines_.size(), 1u);
      EXPECT_EQ(lines_.back(), "engine: store \"" + path_ + "\": lost, never saved: muteon=true ncoin=9");
      store.close();  // said once
      EXPECT_EQ(lines_.size(), 1u);
      letGo(other);
    }
  }
  // Afresh: another connection's change shows, though this store never wrote it.
  fs::remove_all(dir_ + "/save");
  KeyValueStore store;
  ASSERT_TRUE(store.open(path_));
  ASSERT_TRUE(store.setInt("ncoin", 3));
  store.close();
  ASSERT_TRUE(store.open(path_));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "UPDATE entries SET value = 77 WHERE key = 'ncoin'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(store.savedEntries().back().value, 3);
  EXPECT_EQ(store.fileEntries().back().value, 77);
}

TEST_F(StoreTest, ASessionOnDefaultsNeverWritesOverTheFile) {
  ASSERT_TRUE(synckill::install());
  {
    KeyValueStore seed;
    ASSERT_TRUE(seed.open(path_));
    seed.setInt("ncoin", 500);
    seed.setInt("ngame", 57);
  }
  synckill::failOpens(true);
  KeyValueStore store;
  EXPECT_FALSE(store.open(path_));
  synckill::failOpens(false);
  // A run counted and a balance written on top of the defaults...
  EXPECT_FALSE(store.setInt("ngame", store.getInt("ngame") + 1));
  EXPECT_FALSE(store.setInt("ncoin", 5));
  EXPECT_EQ(store.unsavedEntries().size(), 2u);
  EXPECT_TRUE(store.savedEntries().empty());
  EXPECT_FALSE(store.flush());
  store.close();
  // ...never reach the file, even once it opens again.
  ASSERT_TRUE(store.open(path_));
  EXPECT_EQ(store.getInt("ncoin"), 500);
  EXPECT_EQ(store.getInt("ngame"), 57);
}

// A child writes a counter (a write every millisecond, far more often than the game writes) and
// reports every write the store called saved, while another connection holds the write lock for
// a while; it is killed at a random moment, with the lock still held or after it was let go,
// again and again. No write reported as saved is ever missing from the file afterwards.
TEST_F(StoreTest, NoWriteReportedSavedIsLostToAKillWhileALockComesAndGoes) {
  {
    KeyValueStore seed;
    ASSERT_TRUE(seed.open(path_));
    seed.setInt("counter", 0);
  }
  const int kKills = 200;
  unsigned seed = 12345;
  int acknowledged = 0, unsavedAtKill = 0;
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE(k);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      KeyValueStore store;
      if (!store.open(path_)) _exit(1);
      for (int i = store.getInt("counter") + 1;; ++i) {
        bool saved = store.setInt("counter", i);
        int report[2] = {i, saved ? 1 : 0};
        if (write(fds[1], report, sizeof report) != sizeof report) _exit(1);
        usleep(1000);
      }
    }
    close(fds[1]);
    // Opened after the fork: a connection must not be carried into a child.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 1000);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    seed = seed * 1103515245 + 12345;
    usleep(5000 + (seed >> 8) % 20000);
    if ((seed >> 4) % 2) {  // half the time the lock goes before the kill comes
      sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      usleep((seed >> 12) % 20000);
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    int report[2], lastSaved = -1, last = -1;
    while (read(fds[0], report, sizeof report) == sizeof report) {
      last = report[0];
      if (report[1]) lastSaved = report[0];
    }
    close(fds[0]);
    if (lastSaved >= 0) ++acknowledged;
    if (last > lastSaved) ++unsavedAtKill;
    KeyValueStore store;
    ASSERT_TRUE(store.open(path_));
    EXPECT_GE(store.getInt("counter"), lastSaved);
  }
  // Both kinds of moment were met: kills after a saved write and kills with writes unsaved.
  EXPECT_GT(acknowledged, 0);
  EXPECT_GT(unsavedAtKill, 0);
}

}  // namespace
}  // namespace zd
