#pragma once
// The one way the programs write a file. The bytes go to a new temporary file beside the target
// (created exclusively, so never through a link or into a file that already exists), are flushed
// to the disk and then renamed over the target: a reader sees the old file or the whole new one,
// a link or a FIFO at the target is replaced rather than written through, and a write that fails
// (a full disk) leaves the target as it was and is reported.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zd {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();

  // Why `target` cannot be made, found before any work is spent on it: "is a folder", "is a
  // FIFO, not a file", "is a device, not a file", "its folder does not exist", "its folder is not
  // a folder", "its folder cannot be written", or the name is empty. "" when it can be. The null
  // device is an output that drops what it is given.
  static std::string checkTarget(const std::string& target);
  // True when an output at `target` would replace `input` (a file the run reads or owns): the
  // same file by identity when both exist, else the same name once folders and links are resolved.
  static bool isSameFile(const std::string& target, const std::string& input);

  // A file named on a command line: the flag that names it and the name.
  struct Named {
    std::string flag, file;
  };
  // Checks, before a run, that every output can be made and that none is a file the run reads or
  // owns (`owned`: the flag is what the file is, e.g. "the saved store"), nothing in the asset
  // tree (FileUtils' root) and no other output. False with "FLAG FILE: reason" in `error`.
  static bool checkOutputs(const std::vector<Named>& outputs, const std::vector<Named>& owned,
                           std::string& error);

  // Creates the temporary file for `target`. False with the reason in *why.
  bool open(const std::string& target, std::string* why);
  // Appends bytes (buffered). A failure is kept and reported by commit().
  void write(const void* data, size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }
  // Writes what is buffered, flushes the file to the disk, renames it over the target and
  // flushes the folder. False with the reason in *why (the target is left as it was).
  bool commit(std::string* why);
  bool isOpen() const { return fd_ >= 0 || isDiscarded_; }
  const std::string& target() const { return target_; }

  // The whole of `bytes` as `target`, through open, write and commit.
  static bool writeWhole(const std::string& target, const void* data, size_t size,
                         std::string* why);

 private:
  bool drain();
  void discard();
  int fd_ = -1;
  bool isDiscarded_ = false;  // the target is the null device: nothing is written
  std::string target_, temp_;
  std::vector<uint8_t> buffer_;
  std::string fault_;  // the first write error, "" while all went well
};

}  // namespace zd
