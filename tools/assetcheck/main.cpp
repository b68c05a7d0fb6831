// zd_assetcheck --assets DIR [--source DIR] [--list]
//
// Checks that every asset the game asks for is in the built asset tree DIR: the frames, picture
// files, fonts, sounds, maps and sheets named by string literals in the game code
// (SOURCE/Classes), the chunks and music of every level list, and what each of those maps names
// (tileset pictures, background pictures, hazard frames and frame ranges). Prints one line per
// missing or unreadable asset naming who asks for it, e.g.
//   missing frame 'coin.png' (Classes/MapObject.cpp)
// then a summary on standard error. Exit 0 when nothing is missing, 1 when something is, 2 on a
// usage error or when no game sources are found. --list also writes every name checked, with its
// kind and who asks for it, to standard error.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Classes/LevelList.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "tools/assetcheck/AssetCheck.h"

#ifndef ZD_DEFAULT_SOURCE_DIR
#define ZD_DEFAULT_SOURCE_DIR "."
#endif

namespace {

int usage(const char* why) {
  std::fprintf(stderr, "zd_assetcheck: %s\nusage: zd_assetcheck --assets DIR [--source DIR] [--list]\n",
               why);
  return 2;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets, source = ZD_DEFAULT_SOURCE_DIR;
  bool haveAssets = false, list = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--assets" || arg == "--source") && i + 1 < argc) {
      (arg == "--assets" ? assets : source) = argv[++i];
      if (arg == "--assets") haveAssets = true;
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--help" || arg == "-h") {
      usage("checks the asset tree against the names the game uses");
      return 0;
    } else {
      return usage(("unknown or incomplete option '" + arg + "'").c_str());
    }
  }
  if (!haveAssets) return usage("--assets is required");
  if (!isDirectory(assets)) return usage(("no asset folder '" + assets + "'").c_str());

  assetcheck::Checker checker;
  if (assetcheck::scanSourceTree(source, checker) == 0)
    return usage(("no game sources in '" + source + "/Classes'").c_str());
  std::vector<std::string> levelProblems;
  // The levels' chunk lists are their world files in the tree.
  zd::FileUtils::getInstance()->setAssetRoot(assets);
  for (int level = 1; level <= 4; ++level) {
    std::string why;
    const LevelDefinition* def;
    {
      zd::LogCapture log;
      def = levelDefinition(level);
      why = log.text();
    }
    if (!def) {
      levelProblems.push_back("level " + std::to_string(level) + ": " + why);
      continue;
    }
    const std::string asker = "level " + std::to_string(level);
    for (const std::string& map : def->maps) checker.request(assetcheck::Kind::Map, map, asker);
    checker.request(assetcheck::Kind::Sound, def->music, asker);
  }

  std::vector<std::string> problems = levelProblems;
  for (const std::string& line : checker.check(assets)) problems.push_back(line);
  if (list) {
    for (const assetcheck::Request& r : checker.requests()) {
      std::string askers;
      for (const std::string& a : r.askers) askers += (askers.empty() ? "" : ", ") + a;
      std::fprintf(stderr, "%s '%s' (%s)\n", assetcheck::kindName(r.kind), r.name.c_str(),
                   askers.c_str());
    }
  }
  for (const std::string& line : problems) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "zd_assetcheck: %zu names checked in %s, %zu problems\n",
               checker.checkedCount(), assets.c_str(), problems.size());
  return problems.empty() ? 0 : 1;
}
