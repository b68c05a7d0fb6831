#include "engine/FileUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// The files under the asset root and in the map folders, by their file-system paths.
class FileSystemSource : public AssetSource {
 public:
  explicit FileSystemSource(const FileUtils& files) : files_(files) {}

  bool exists(const std::string& relative) const override {
    std::string path = files_.fullPathFor(relative);
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  Status read(const std::string& relative, std::vector<uint8_t>& out, size_t maxBytes,
              std::string& detail) const override {
    std::string path = files_.fullPathFor(relative);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Status::Missing;
      detail = std::strerror(errno);
      return Status::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) return Status::NotAFile;
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
      detail = std::to_string(static_cast<long long>(st.st_size)) + " bytes, limit " +
               std::to_string(maxBytes);
      return Status::TooLarge;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      detail = std::strerror(errno);
      return Status::Unreadable;
    }
    // Read to the end rather than trusting the size, but never past the limit.
    uint8_t buf[65536];
    Status status = Status::Ok;
    while (true) {
      size_t n = std::fread(buf, 1, sizeof buf, f);
      if (out.size() + n > maxBytes) {
        status = Status::TooLarge;
        break;
      }
      out.insert(out.end(), buf, buf + n);
      if (n < sizeof buf) {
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

 private:
  const FileUtils& files_;
};

}  // namespace

bool FileUtils::isFileExist(const std::string& relative) const {
  if (source_) return isSafeRelativePath(relative) && source_->exists(relative);
  return FileSystemSource(*this).exists(relative);
}

bool FileUtils::readBytes(const std::string& relative, std::vector<uint8_t>& out,
                          size_t maxBytes) const {
  out.clear();
  // An installed source takes asset names only; the file system also files in map folders.
  if (source_ ? !isSafeRelativePath(relative) : fullPathFor(relative).empty()) {
    engineLog("cannot read \"%s\": unsafe asset name", printable(relative).c_str());
    return false;
  }
  std::string detail;
  AssetSource::Status status = source_ ? source_->read(relative, out, maxBytes, detail)
                                       : FileSystemSource(*this).read(relative, out, maxBytes, detail);
  switch (status) {
    case AssetSource::Status::Ok: return true;
    case AssetSource::Status::Missing:
      engineLog("cannot read \"%s\": missing", relative.c_str());
      break;
    case AssetSource::Status::NotAFile:
      engineLog("cannot read \"%s\": unreadable (not a regular file)", relative.c_str());
      break;
    case AssetSource::Status::TooLarge:
      if (detail.empty())
        engineLog("cannot read \"%s\": too large (limit %zu bytes)", relative.c_str(), maxBytes);
      else
        engineLog("cannot read \"%s\": too large (%s)", relative.c_str(), detail.c_str());
      break;
    case AssetSource::Status::Unreadable:
      engineLog("cannot read \"%s\": unreadable (%s)", relative.c_str(),
                detail.empty() ? "unknown error" : detail.c_str());
      break;
  }
  out.clear();
  return false;
}

bool FileUtils::readText(const std::string& relative, std::string& out, size_t maxBytes) const {
  std::vector<uint8_t> bytes;
  bool ok = readBytes(relative, bytes, maxBytes);
  out.assign(bytes.begin(), bytes.end());
  return ok;
}

}  // namespace zd
