#pragma once
// Access to the asset tree. Every asset is named by a path relative to the asset root; a name
// that would leave the root (a ".." segment) is refused. Names read from data files are data,
// never trusted paths. The only absolute names allowed are files inside a map folder that the
// user named on the command line (chunks played from anywhere on disk, and what they name).
// On the file system a name's real path (links followed) must also lie inside a root (the real
// asset root or a map folder), and only regular files are read.
#include <cstdint>
#include <string>
#include <vector>

namespace zd {

// Where the bytes of assets come from. The default source reads the files under the asset root
// and in the map folders; a platform that ships its assets inside its package (the Android app's
// APK) installs its own, which is asked only about safe relative names.
class AssetSource {
 public:
  // Outside: the name reaches, through a link, a file outside every root.
  enum class Status { Ok, Missing, NotAFile, TooLarge, Unreadable, Outside };
  virtual ~AssetSource() = default;
  // True when `relative` names a readable file of the source.
  virtual bool exists(const std::string& relative) const = 0;
  // Reads the whole file into `out`, at most maxBytes. On failure `detail` may say more (an
  // error text) for the log line the caller writes.
  virtual Status read(const std::string& relative, std::vector<uint8_t>& out, size_t maxBytes,
                      std::string& detail) const = 0;
};

class FileUtils {
 public:
  // The process-wide instance.
  static FileUtils* getInstance();

  // Sets the folder that holds the asset tree (an ordinary file-system path).
  void setAssetRoot(const std::string& dir);
  const std::string& getAssetRoot() const { return root_; }
  // Allows absolute names inside `dir` (an absolute, normalised folder: a chunk file's own
  // folder). Lexical check only; the asset root is always a root.
  void addMapRoot(const std::string& dir);
  // Every folder files may be read from: the asset root first, then the map folders.
  std::vector<std::string> getRoots() const;
  // True when `path` is an absolute, normalised path inside one of the map folders.
  bool isInMapRoot(const std::string& path) const;
  // True when `realPath` (already resolved, links followed) is the real path of a root or lies
  // below one.
  bool isInsideRoots(const std::string& realPath) const;
  // True when `path` (any file-system name, made or not) lies in the real asset tree once its
  // folder's links are resolved.
  bool isInAssetTree(const std::string& path) const;
  // What is at a file-system name that is not a readable regular file, for a line that says why
  // it is refused: "no such file", "a folder, not a file", "a FIFO, not a file", "a device, not a
  // file", "a link to nothing", "not a file"; "" for a regular file. Opens nothing.
  static std::string describe(const std::string& path);
  // For a chunk file anywhere on disk: allows its folder and, when the name is a link, the real
  // folder of the file it leads to as map folders; returns the absolute name to read it by; ""
  // when `file` is not a regular file.
  std::string addMapFile(const std::string& file);
  // The name under which a file a map names is read: `name` beside the map (`mapFile`'s folder)
  // when anything is there (a link, a FIFO or a folder too: its read then says why it is
  // refused, and no other file stands in for it), else `name` in the asset root; "" when
  // neither is a safe name.
  std::string resolveBeside(const std::string& mapFile, const std::string& name) const;

  // True when `relative` is a non-empty relative path without "..", ".", empty segments,
  // backslashes or NUL characters.
  static bool isSafeRelativePath(const std::string& relative);
  // Joins a file name found in an asset (e.g. a tileset image named by a TMX file) to the folder
  // of the asset that names it; ".." segments are resolved lexically. Returns "" when the result
  // would be unsafe or leave the root.
  static std::string resolveRelative(const std::string& baseDir, const std::string& name);
  // The folder part of an asset path ("" for a file at the root).
  static std::string directoryOf(const std::string& relative);

  // File-system path of an asset (or of a file in a map folder), or "" when the name is unsafe.
  std::string fullPathFor(const std::string& relative) const;
  // True when the asset is a readable regular file (inside the roots); logs nothing.
  bool isFileExist(const std::string& relative) const;
  // Reads a whole asset. On failure logs one line naming the file and the reason, returns false.
  // Only regular files are read (a FIFO or a device is refused without blocking); files larger
  // than maxBytes and files whose real path is outside the roots are refused. With `fault`
  // given nothing is logged and the reason ("missing", "too large (...)", ...) goes there, for a
  // reader that reports the fault in its own line.
  bool readBytes(const std::string& relative, std::vector<uint8_t>& out,
                 size_t maxBytes = 64u << 20, std::string* fault = nullptr) const;
  bool readText(const std::string& relative, std::string& out, size_t maxBytes = 64u << 20,
                std::string* fault = nullptr) const;
  // Reads at most the first headBytes of an asset (all of a shorter one), refusing and logging
  // what readBytes refuses, for a reader that needs only a file's header.
  bool readHead(const std::string& relative, std::vector<uint8_t>& out, size_t headBytes,
                size_t maxBytes = 64u << 20, std::string* fault = nullptr) const;
  // Reads a file the user named (a command-line argument, not an asset) with the same checks
  // but the roots: a regular file, at most maxBytes. False with the reason in *why.
  static bool readLocalFile(const std::string& path, std::vector<uint8_t>& out, size_t maxBytes,
                            std::string* why);
  // Reads the file `name` of `folder` (a file the program keeps there, such as the window's
  // remembered size) with every check, confined to that folder: a link out of it is refused
  // without being opened. False with the reason in *why.
  static bool readFileInFolder(const std::string& folder, const std::string& name,
                               std::vector<uint8_t>& out, size_t maxBytes, std::string* why);

  // Whether reads inside the roots use the kernel's confined open where it exists (true by
  // default); false makes every read take the resolve-then-verify path of the platforms
  // without one (older Android kernels, the browser's file system), so that path is tested too.
  static void setKernelConfinedOpen(bool enabled);
  // True when this build and kernel confine reads by the kernel's open.
  static bool hasKernelConfinedOpen();

  // Installs the source every read and existence check goes to (not owned; it must outlive its
  // use). Null goes back to the files under the asset root.
  void setAssetSource(const AssetSource* source) { source_ = source; }
  const AssetSource* getAssetSource() const { return source_; }

 private:
  // True when anything (a file, a link, a FIFO, a folder) is at the name; opens nothing.
  bool hasEntry(const std::string& name) const;
  bool readAsset(const std::string& relative, std::vector<uint8_t>& out, size_t headBytes,
                 size_t maxBytes, std::string* fault) const;
  std::string root_ = ".";
  std::vector<std::string> mapRoots_;
  const AssetSource* source_ = nullptr;
};

}  // namespace zd
