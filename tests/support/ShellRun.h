#pragma once
// Runs a command line in bash, as a user at a shell would, with its standard output and error
// kept in files of a scratch folder: for tests of the executables that check exit statuses and
// what each stream says. The command carries its own time limit (`timeout N ...`) where a run
// could block.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zd {
namespace test {

struct ShellResult {
  int status = -1;  // the exit status; -1 when the shell did not exit normally
  std::string out, err;
};

// The whole of a file (empty when it cannot be read).
inline std::string readWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// `command` may hold single quotes, not double ones; `scratch` is a folder the test owns.
inline ShellResult runInShell(const std::string& command, const std::string& scratch) {
  const std::string full = command + " >" + scratch + "/out.txt 2>" + scratch + "/err.txt";
  const int st = std::system(("bash -c \"" + full + "\"").c_str());
  ShellResult r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = readWholeFile(scratch + "/out.txt");
  r.err = readWholeFile(scratch + "/err.txt");
  return r;
}

}  // namespace test
}  // namespace zd
