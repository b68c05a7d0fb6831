#include "engine/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/FileUtils.h"

namespace zd {
namespace {

constexpr size_t kBufferBytes = 1u << 16;

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name with its folder resolved (links followed) and the last part kept as written, or ""
// when the folder cannot be resolved.
std::string resolvedName(const std::string& path) {
  char* dir = ::realpath(folderOf(path).c_str(), nullptr);
  if (!dir) return "";
  std::string d = dir;
  std::free(dir);
  return (d == "/" ? "" : d) + "/" + baseOf(path);
}

// True when `st` is the null device: an output sent there is dropped, as a shell's is.
bool isNullDevice(const struct stat& st) {
  struct stat null;
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         st.st_rdev == null.st_rdev;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

std::string OutputFile::checkTarget(const std::string& target) {
  if (target.empty()) return "needs a file name";
  if (target.back() == '/') return "is a folder";
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    // What is there is replaced, never written through; only a file may be replaced, so a FIFO
    // or a device someone else uses is left alone.
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (isNullDevice(st)) return "";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO, not a file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a file";
    if (!S_ISREG(st.st_mode)) return "is not a file";
  }
  const std::string dir = folderOf(target);
  if (::stat(dir.c_str(), &st) != 0)
    return errno == ENOTDIR ? "its folder is not a folder" : "its folder does not exist";
  if (!S_ISDIR(st.st_mode)) return "its folder is not a folder";
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return "its folder cannot be written";
  return "";
}

bool OutputFile::isSameFile(const std::string& target, const std::string& input) {
  if (target.empty() || input.empty()) return false;
  struct stat a, b;
  if (::stat(target.c_str(), &a) == 0 && ::stat(input.c_str(), &b) == 0)
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  // A file not made yet (a store's -wal beside it) is the same when the names meet.
  std::string t = resolvedName(target), i = resolvedName(input);
  return !t.empty() && t == i;
}

bool OutputFile::checkOutputs(const std::vector<Named>& outputs, const std::vector<Named>& owned,
                              std::string& error) {
  const FileUtils* files = FileUtils::getInstance();
  for (size_t i = 0; i < outputs.size(); ++i) {
    const Named& out = outputs[i];
    std::string why = checkTarget(out.file);
    for (const Named& input : owned)
      if (why.empty() && isSameFile(out.file, input.file)) why = "is " + input.flag;
    for (size_t j = 0; j < i && why.empty(); ++j)
      if (isSameFile(out.file, outputs[j].file)) why = "is also the file of " + outputs[j].flag;
    // Nothing is written into the asset tree, whatever name leads there.
    if (why.empty() && files->isInAssetTree(out.file)) why = "lies in the asset tree";
    if (!why.empty()) {
      error = out.flag + " " + out.file + ": " + why;
      return false;
    }
  }
  return true;
}

bool OutputFile::open(const std::string& target, std::string* why) {
  discard();
  fault_.clear();
  std::string reason = checkTarget(target);
  if (!reason.empty()) {
    if (why) *why = reason;
    return false;
  }
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && isNullDevice(st)) {
    isDiscarded_ = true;
    target_ = target;
    return true;
  }
  // A fresh name each try: O_EXCL refuses anything already there, a planted link included.
  std::random_device rd;
  const std::string dir = folderOf(target);
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
    std::string temp = (dir == "/" ? "" : dir) + "/." + baseOf(target) + suffix;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    0644);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = temp;
      target_ = target;
      buffer_.reserve(kBufferBytes);
      return true;
    }
    if (errno != EEXIST) {
      if (why) *why = std::string("cannot be created (") + std::strerror(errno) + ")";
      return false;
    }
  }
  if (why) *why = "cannot be created (no free temporary name)";
  return false;
}

bool OutputFile::drain() {
  size_t done = 0;
  while (done < buffer_.size() && fault_.empty()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fault_ = std::string("cannot be written (") +
                         (n < 0 ? std::strerror(errno) : "no room") + ")";
    else done += static_cast<size_t>(n);
  }
  buffer_.clear();
  return fault_.empty();
}

void OutputFile::write(const void* data, size_t size) {
  if (fd_ < 0 || !fault_.empty()) return;  // nothing open, a fault kept, or dropped
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    size_t take = std::min(size, kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), p, p + take);
    p += take;
    size -= take;
    if (buffer_.size() == kBufferBytes && !drain()) return;
  }
}

bool OutputFile::commit(std::string* why) {
  if (isDiscarded_) {
    isDiscarded_ = false;
    return true;
  }
  if (fd_ < 0) {
    if (why) *why = "was never opened";
    return false;
  }
  drain();
  if (fault_.empty() && ::fsync(fd_) != 0)
    fault_ = std::string("cannot be flushed (") + std::strerror(errno) + ")";
  if (::close(fd_) != 0 && fault_.empty())
    fault_ = std::string("cannot be closed (") + std::strerror(errno) + ")";
  fd_ = -1;
  if (fault_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0)
    fault_ = std::string("cannot be put in place (") + std::strerror(errno) + ")";
  if (!fault_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
    if (why) *why = fault_;
    return false;
  }
  temp_.clear();
  // The rename lasts once the folder's entry is on the disk too.
  int dirFd = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

void OutputFile::discard() {
  isDiscarded_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  buffer_.clear();
}

bool OutputFile::writeWhole(const std::string& target, const void* data, size_t size,
                            std::string* why) {
  OutputFile out;
  if (!out.open(target, why)) return false;
  out.write(data, size);
  return out.commit(why);
}

}  // namespace zd
