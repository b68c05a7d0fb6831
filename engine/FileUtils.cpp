#include "engine/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
// The kernel's confined open, where the platform has it (not the browser's file system; not
// Android, whose app sandbox may refuse system calls it does not know by killing the process).
#if defined(__linux__) && !defined(__ANDROID__) && !defined(__EMSCRIPTEN__) && \
    __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#include <sys/syscall.h>
#define ZD_HAVE_OPENAT2 1
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/Log.h"

namespace zd {
namespace {

// Splits on '/' keeping empty segments (so "a//b" yields an empty one).
std::vector<std::string> splitSegments(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Printable form of a name for log lines (a NUL would cut the line short).
std::string printable(const std::string& name) {
  std::string s;
  for (char c : name) s += (c == '\0') ? '?' : c;
  return s;
}

}  // namespace

FileUtils* FileUtils::getInstance() {
  static FileUtils instance;
  return &instance;
}

void FileUtils::setAssetRoot(const std::string& dir) { root_ = dir.empty() ? "." : dir; }

bool FileUtils::isSafeRelativePath(const std::string& relative) {
  if (relative.empty() || relative[0] == '/') return false;
  if (relative.find('\\') != std::string::npos || relative.find('\0') != std::string::npos)
    return false;
  for (const std::string& seg : splitSegments(relative))
    if (seg.empty() || seg == "." || seg == "..") return false;
  return true;
}

std::string FileUtils::directoryOf(const std::string& relative) {
  size_t slash = relative.rfind('/');
  if (slash == 0) return "/";
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string FileUtils::resolveRelative(const std::string& baseDir, const std::string& name) {
  if (name.empty() || name[0] == '/') return "";
  if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return "";
  if (!baseDir.empty() && !isSafeRelativePath(baseDir)) return "";
  std::vector<std::string> out;
  if (!baseDir.empty()) out = splitSegments(baseDir);
  for (const std::string& seg : splitSegments(name)) {
    if (seg.empty() || seg == ".") return "";
    if (seg == "..") {
      if (out.empty()) return "";  // would leave the root
      out.pop_back();
    } else {
      out.push_back(seg);
    }
  }
  std::string joined;
  for (const std::string& seg : out) joined += (joined.empty() ? "" : "/") + seg;
  return isSafeRelativePath(joined) ? joined : "";
}

void FileUtils::addMapRoot(const std::string& dir) {
  if (dir.empty() || dir[0] != '/') return;
  std::string d = dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
  if (std::find(mapRoots_.begin(), mapRoots_.end(), d) == mapRoots_.end()) mapRoots_.push_back(d);
}

std::string FileUtils::addMapFile(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(file, ec).lexically_normal();
  if (ec || !fs::is_regular_file(p, ec)) return "";
  fs::path dir = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) dir = p.parent_path();
  addMapRoot(dir.string());
  // A link to a chunk kept elsewhere: the file's real folder is where its reads lead.
  fs::path real = fs::canonical(p, ec);
  if (!ec) addMapRoot(real.parent_path().string());
  return (dir / p.filename()).string();
}

std::vector<std::string> FileUtils::getRoots() const {
  std::vector<std::string> roots{root_};
  roots.insert(roots.end(), mapRoots_.begin(), mapRoots_.end());
  return roots;
}

bool FileUtils::isInMapRoot(const std::string& path) const {
  if (path.size() < 2 || path[0] != '/' || !isSafeRelativePath(path.substr(1))) return false;
  for (const std::string& r : mapRoots_) {
    if (r == "/") return true;
    if (path.size() > r.size() + 1 && path.compare(0, r.size(), r) == 0 && path[r.size()] == '/')
      return true;
  }
  return false;
}

namespace {
// The real path of a folder or file, or "" when it cannot be resolved.
std::string realPathOf(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return "";
  std::string s = r;
  std::free(r);
  return s;
}

// The real path of what `fd` has open: the kernel's own record of the file when there is one
// (no window for a link swapped between the check and the read), else the path resolved again.
std::string realPathOfOpen(int fd, const std::string& path) {
  char link[64], buf[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  if (n > 0 && buf[0] == '/') return std::string(buf, static_cast<size_t>(n));
  return realPathOf(path);
}
}  // namespace

bool FileUtils::isInsideRoots(const std::string& realPath) const {
  if (realPath.empty()) return false;
  for (const std::string& dir : getRoots()) {
    std::string root = realPathOf(dir);
    if (root.empty()) continue;
    if (realPath == root) return true;
    std::string prefix = root.back() == '/' ? root : root + "/";
    if (realPath.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

std::string FileUtils::describe(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return "a link to nothing";
    return "no such file";
  }
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  if (S_ISFIFO(st.st_mode)) return "a FIFO, not a file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a file";
  return "not a file";
}

bool FileUtils::hasEntry(const std::string& name) const {
  if (source_) return isSafeRelativePath(name) && source_->exists(name);
  std::string path = fullPathFor(name);
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool FileUtils::isInAssetTree(const std::string& path) const {
  size_t slash = path.rfind('/');
  std::string folder = realPathOf(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
  std::string root = realPathOf(root_);
  if (folder.empty() || root.empty()) return false;
  return folder == root || folder.compare(0, root.size() + 1, root + "/") == 0;
}

std::string FileUtils::resolveBeside(const std::string& mapFile, const std::string& name) const {
  std::string dir = directoryOf(mapFile), beside;
  if (!dir.empty() && dir[0] == '/') {
    // Inside a map folder the name is joined under that folder and may not climb out of it.
    for (const std::string& r : mapRoots_) {
      std::string base = r == "/" ? "" : r;
      if (dir != r && dir.compare(0, base.size() + 1, base + "/") != 0) continue;
      std::string rel = resolveRelative(dir == r ? "" : dir.substr(base.size() + 1), name);
      if (!rel.empty()) beside = base + "/" + rel;
      break;
    }
  } else {
    beside = resolveRelative(dir, name);
  }
  if (!beside.empty() && (isFileExist(beside) || hasEntry(beside))) return beside;
  if (mapFile.empty() || mapFile[0] != '/') return beside;
  // A chunk from a map folder falls back to the asset tree for what it does not hold itself.
  std::string inAssets = resolveRelative("", name);
  return inAssets.empty() ? beside : inAssets;
}

std::string FileUtils::fullPathFor(const std::string& relative) const {
  if (isInMapRoot(relative)) return relative;
  if (!isSafeRelativePath(relative)) return "";
  return root_ + "/" + relative;
}

namespace {

using Status = AssetSource::Status;

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

Status statusOfErrno(int err, std::string& detail) {
  if (err == ENOENT || err == ENOTDIR) return Status::Missing;
  if (err == ELOOP) {
    detail = "too many links";
    return Status::Unreadable;
  }
  detail = std::strerror(err);
  return Status::Unreadable;
}

// What a stat says about a file before it is opened: only a regular file is ever opened, so a
// FIFO or a device (reached directly or through a link) is refused without touching it.
Status statusOfType(const struct stat& st, std::string& detail) {
  if (S_ISREG(st.st_mode)) return Status::Ok;
  if (S_ISDIR(st.st_mode)) detail = "a folder, not a file";
  return Status::NotAFile;
}

std::atomic<bool> kernelConfinedOpen{true};

#ifdef ZD_HAVE_OPENAT2
// Opens `relative` below the folder `rootReal` with the kernel refusing every step out of it (a
// link swapped in after the path was resolved included). -1 with errno; ENOSYS when the kernel
// (or a sandbox) does not offer the call.
int openBeneath(const std::string& rootReal, const std::string& relative) {
  int dirFd = ::open(rootReal.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return -1;
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = static_cast<uint64_t>(kReadFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
  int err = errno;
  ::close(dirFd);
  errno = err;
  if (fd < 0 && (err == EPERM || err == E2BIG)) errno = ENOSYS;  // a filter that refuses the call
  return static_cast<int>(fd);
}
#endif

// Opens a file for reading without blocking. With `confineTo` the name is resolved first
// (links followed, nothing opened) and must lie inside one of its real roots; the file is then
// opened by the kernel's confined open below that root, or where there is none, by its resolved
// name without following a last link, and the file actually opened is checked again. Without it
// (a file the user named) the file must be a regular file before it is opened, and the one
// opened must be that same file. -1 when refused, with the status set.
int openForReading(const std::string& path, const FileUtils* confineTo, Status& status,
                   std::string& detail) {
  status = Status::Ok;
  std::string target = path;
  std::string rootReal;
  if (confineTo) {
    target = realPathOf(path);
    if (target.empty()) {
      status = statusOfErrno(errno, detail);
      return -1;
    }
    for (const std::string& dir : confineTo->getRoots()) {
      std::string root = realPathOf(dir);
      if (root.empty()) continue;
      std::string prefix = root == "/" ? root : root + "/";
      if (target == root || target.compare(0, prefix.size(), prefix) == 0) {
        rootReal = root;
        break;
      }
    }
    if (rootReal.empty()) {
      status = Status::Outside;
      return -1;
    }
  }
  struct stat before;
  if (::stat(target.c_str(), &before) != 0) {
    status = statusOfErrno(errno, detail);
    return -1;
  }
  status = statusOfType(before, detail);
  if (status != Status::Ok) return -1;
  int fd = -1;
#ifdef ZD_HAVE_OPENAT2
  if (confineTo && kernelConfinedOpen) {
    std::string relative = target == rootReal ? "." : target.substr(rootReal.size() + (rootReal == "/" ? 0 : 1));
    fd = openBeneath(rootReal, relative);
    if (fd < 0 && errno != ENOSYS) {
      status = errno == EXDEV ? Status::Outside : statusOfErrno(errno, detail);
      return -1;
    }
  }
#endif
  if (fd < 0) fd = ::open(target.c_str(), kReadFlags | (confineTo ? O_NOFOLLOW : 0));
  if (fd < 0) {
    status = statusOfErrno(errno, detail);
    return -1;
  }
  struct stat after;
  if (::fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
    // Swapped between the look and the open.
    detail = "changed while it was opened";
    status = Status::Unreadable;
  } else if (confineTo && !confineTo->isInsideRoots(realPathOfOpen(fd, target))) {
    status = Status::Outside;
  }
  if (status != Status::Ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opens and reads a file by its file-system path, after every check: a regular file (opened
// without blocking, so a FIFO cannot stall it), inside the roots of `confineTo` when given, at
// most maxBytes. With `out` null only checks; with headBytes only that many bytes from the start
// are read (the size limit still holds for the whole file).
Status readRegularFile(const std::string& path, const FileUtils* confineTo,
                       std::vector<uint8_t>* out, size_t maxBytes, std::string& detail,
                       size_t headBytes = SIZE_MAX) {
  Status opened;
  int fd = openForReading(path, confineTo, opened, detail);
  if (fd < 0) return opened;
  struct stat st;
  Status status = Status::Ok;
  if (::fstat(fd, &st) != 0) {
    detail = std::strerror(errno);
    status = Status::Unreadable;
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    detail = std::to_string(static_cast<long long>(st.st_size)) + " bytes, limit " +
             std::to_string(maxBytes);
    status = Status::TooLarge;
  }
  if (status != Status::Ok || !out) {
    ::close(fd);
    return status;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    detail = std::strerror(errno);
    ::close(fd);
    return Status::Unreadable;
  }
  // Read to the end rather than trusting the size, but never past the limit.
  uint8_t buf[65536];
  while (out->size() < headBytes) {
    const size_t want = std::min(sizeof buf, headBytes - out->size());
    size_t n = std::fread(buf, 1, want, f);
    if (out->size() + n > maxBytes) {
      status = Status::TooLarge;
      break;
    }
    out->insert(out->end(), buf, buf + n);
    if (n < want) {
      if (std::ferror(f)) {
        detail = "read error";
        status = Status::Unreadable;
      }
      break;
    }
  }
  std::fclose(f);
  return status;
}

// The files under the asset root and in the map folders, by their file-system paths, confined
// to the real roots.
class FileSystemSource : public AssetSource {
 public:
  explicit FileSystemSource(const FileUtils& files) : files_(files) {}

  bool exists(const std::string& relative) const override {
    std::string path = files_.fullPathFor(relative), detail;
    return !path.empty() && readRegularFile(path, &files_, nullptr, SIZE_MAX, detail) == Status::Ok;
  }

  Status read(const std::string& relative, std::vector<uint8_t>& out, size_t maxBytes,
              std::string& detail) const override {
    return readRegularFile(files_.fullPathFor(relative), &files_, &out, maxBytes, detail);
  }
  Status readHead(const std::string& relative, std::vector<uint8_t>& out, size_t headBytes,
                  size_t maxBytes, std::string& detail) const {
    return readRegularFile(files_.fullPathFor(relative), &files_, &out, maxBytes, detail, headBytes);
  }

 private:
  const FileUtils& files_;
};

// The reason a read failed, as the log line gives it after the file's name.
std::string faultText(Status status, const std::string& detail, size_t maxBytes) {
  switch (status) {
    case Status::Ok: return "";
    case Status::Missing: return "missing";
    case Status::NotAFile:
      return "unreadable (" + (detail.empty() ? std::string("not a regular file") : detail) + ")";
    case Status::TooLarge:
      return detail.empty() ? "too large (limit " + std::to_string(maxBytes) + " bytes)"
                            : "too large (" + detail + ")";
    case Status::Unreadable:
      return "unreadable (" + (detail.empty() ? std::string("unknown error") : detail) + ")";
    case Status::Outside: return "outside the asset root (reached through a link)";
  }
  return "unreadable";
}

}  // namespace

bool FileUtils::isFileExist(const std::string& relative) const {
  if (source_) return isSafeRelativePath(relative) && source_->exists(relative);
  return FileSystemSource(*this).exists(relative);
}

bool FileUtils::readBytes(const std::string& relative, std::vector<uint8_t>& out,
                          size_t maxBytes, std::string* fault) const {
  return readAsset(relative, out, SIZE_MAX, maxBytes, fault);
}

bool FileUtils::readHead(const std::string& relative, std::vector<uint8_t>& out, size_t headBytes,
                         size_t maxBytes, std::string* fault) const {
  return readAsset(relative, out, headBytes, maxBytes, fault);
}

bool FileUtils::readAsset(const std::string& relative, std::vector<uint8_t>& out,
                          size_t headBytes, size_t maxBytes, std::string* fault) const {
  out.clear();
  std::string why;
  // An installed source takes asset names only; the file system also files in map folders.
  if (source_ ? !isSafeRelativePath(relative) : fullPathFor(relative).empty()) {
    why = "unsafe asset name";
  } else {
    std::string detail;
    // An installed source reads whole files: its head is cut from the whole.
    Status status = source_ ? source_->read(relative, out, maxBytes, detail)
                            : FileSystemSource(*this).readHead(relative, out, headBytes, maxBytes, detail);
    if (status == Status::Ok) {
      if (out.size() > headBytes) out.resize(headBytes);
      return true;
    }
    why = faultText(status, detail, maxBytes);
  }
  out.clear();
  if (fault)
    *fault = why;
  else
    engineLog("cannot read \"%s\": %s", printable(relative).c_str(), why.c_str());
  return false;
}

bool FileUtils::readText(const std::string& relative, std::string& out, size_t maxBytes,
                         std::string* fault) const {
  std::vector<uint8_t> bytes;
  bool ok = readBytes(relative, bytes, maxBytes, fault);
  out.assign(bytes.begin(), bytes.end());
  return ok;
}

bool FileUtils::readLocalFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes,
                              std::string* why) {
  out.clear();
  std::string detail;
  Status status = readRegularFile(path, nullptr, &out, maxBytes, detail);
  if (status == Status::Ok) return true;
  out.clear();
  if (why) *why = faultText(status, detail, maxBytes);
  return false;
}

bool FileUtils::readFileInFolder(const std::string& folder, const std::string& name,
                                 std::vector<uint8_t>& out, size_t maxBytes, std::string* why) {
  out.clear();
  FileUtils confine;
  confine.setAssetRoot(folder);
  std::string detail;
  Status status = readRegularFile(folder + "/" + name, &confine, &out, maxBytes, detail);
  if (status == Status::Ok) return true;
  out.clear();
  if (why)
    *why = status == Status::Outside ? "refused (a link out of its folder)"
                                     : faultText(status, detail, maxBytes);
  return false;
}

void FileUtils::setKernelConfinedOpen(bool enabled) { kernelConfinedOpen = enabled; }

bool FileUtils::hasKernelConfinedOpen() {
#ifdef ZD_HAVE_OPENAT2
  if (!kernelConfinedOpen) return false;
  errno = 0;
  int fd = openBeneath("/", ".");
  if (fd >= 0) ::close(fd);
  return fd >= 0 || errno != ENOSYS;
#else
  return false;
#endif
}

}  // namespace zd
