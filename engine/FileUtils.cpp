#include "engine/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  if (!beside.empty() && isFileExist(beside)) return beside;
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

// Opens and reads a file by its file-system path, after every check: a regular file (opened
// without blocking, so a FIFO cannot stall it), inside the roots of `confineTo` when given, at
// most maxBytes. With `out` null only checks; with headBytes only that many bytes from the start
// are read (the size limit still holds for the whole file).
Status readRegularFile(const std::string& path, const FileUtils* confineTo,
                       std::vector<uint8_t>* out, size_t maxBytes, std::string& detail,
                       size_t headBytes = SIZE_MAX) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Status::Missing;
    detail = std::strerror(errno);
    return Status::Unreadable;
  }
  struct stat st;
  Status status = Status::Ok;
  if (::fstat(fd, &st) != 0) {
    detail = std::strerror(errno);
    status = Status::Unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) detail = "a folder, not a file";
    status = Status::NotAFile;
  } else if (confineTo && !confineTo->isInsideRoots(realPathOfOpen(fd, path))) {
    status = Status::Outside;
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

}  // namespace zd
