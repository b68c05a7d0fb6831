// zd_autoplay: plays a level of the real game on the headless backend. It searches for an input
// script (taps and holds on the 1/60 s frame grid) that completes the level, and measures each
// event's timing window: the number of consecutive frames at which that event, moved alone, still
// completes the level. The script is written in the --input format of zephyrdash, frames counted
// from the level's start, with the windows as comments.
//
//   zd_autoplay --level N [--out FILE]             search a script for level N
//   zd_autoplay --level N --verify FILE [--out F]  play FILE, then measure its windows
//   zd_autoplay --maps A.tmx,B.tmx,... [...]       the same for chunk files anywhere on disk,
//                                                  played as zephyrdash --maps plays them
//   zd_autoplay --world FILE.world [...]           the chunks a Tiled world file places
// At the end a table on standard error tells whether the level is completable, where the script
// went, and the smallest timing window and where it is.
// Options: --assets DIR (default: the asset tree next to the executable, else build/assets),
//          --jobs J (parallel trial processes, default 2), --quiet, --path FILE (the
//          character's position in every frame of the final script, for level design).
//
// Every trial is a forked copy of a process that has played the common beginning of the script
// once, so a trial only plays the frames that differ. The game keeps its saved store in memory.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <box2d/b2_distance.h>

#include "Classes/AppDelegate.h"
#include "Classes/GameScene.h"
#include "Classes/LevelList.h"
#include "Classes/MainChar.h"
#include "Classes/PhysicsConventions.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/OutputFile.h"
#include "engine/Scene.h"
#include "engine/TMXMapInfo.h"
#include "platform/common/CommandLine.h"

namespace {

// A tap: the finger goes down and comes up this many frames later.
constexpr long long kTapFrames = 4;
// A run that gains no ground for this long is stuck (pressed against a block it cannot climb).
constexpr long long kStuckFrames = 240;
// The longest a level may take.
constexpr long long kMaxFrames = 36000;
// Top of the view; the camera never moves vertically.
constexpr float kViewTop = 1136;
// Widest shift tried when measuring a window, each way.
constexpr long long kWindowCap = 40;

struct Options {
  int level = 0;
  std::vector<std::string> maps;     // --maps: chunk files (absolute names) instead of a level
  std::vector<std::string> mapArgs;  // the same as given, for the report
  std::string world;                 // --world: a world file whose chunks are the chain
  std::string assets;
  std::string out;
  std::string verify;
  int jobs = 2;
  bool quiet = false;
  std::string path;  // write the character's path of the final script here
};

// One input of the script: a press and its release at later frames, at a touch point.
struct Action {
  long long press = 0;
  long long release = 0;
  float x = 320, y = 400;  // design units from the bottom left
  bool hold = false;       // a hold's press and release are moved separately
};

// NoWorker: the trial's process could not be started (a process limit), so nothing was played.
enum Status : int32_t { Complete = 0, Dead, Stuck, Lost, Timeout, Broken, NoWorker };
const char* statusName(int s) {
  static const char* names[] = {"complete", "dead", "stuck", "lost", "timeout", "broken", "no worker"};
  return s >= 0 && s <= NoWorker ? names[s] : "?";
}

// Why a worker process could not be started ("" while every one started). Once set, no further
// trial is tried: a search without workers would only report a level as not completable.
std::string workerFault;

void noteWorkerFault(const char* what) {
  if (workerFault.empty()) workerFault = std::string(what) + ": " + std::strerror(errno);
}

// How a trial ended.
struct Outcome {
  int32_t status = Broken;
  int32_t coins = 0;
  int64_t frame = 0;  // the frame it ended at
  float maxX = 0;     // the furthest the character got, world pixels
  float x = 0, y = 0;
  float clearance = 1e9f;  // the closest it came to a hazard or a wall, up to the x asked for
};

// The character's state after one frame, as a planner needs it.
struct FrameState {
  float x = 0, y = 0;
  int8_t ability = 0;
  int8_t halted = 0;
  int8_t touchable = 0;
};

std::vector<zd::ScriptEvent> eventsOf(const std::vector<Action>& actions) {
  std::vector<zd::ScriptEvent> out;
  for (const Action& a : actions) {
    zd::ScriptEvent down{a.press, {}};
    down.event.kind = zd::InputEvent::Kind::TouchDown;
    down.event.location = zd::Vec2(a.x, a.y);
    zd::ScriptEvent up{a.release, {}};
    up.event.kind = zd::InputEvent::Kind::TouchUp;
    up.event.location = zd::Vec2(a.x, a.y);
    out.push_back(down);
    out.push_back(up);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const zd::ScriptEvent& a, const zd::ScriptEvent& b) { return a.frame < b.frame; });
  return out;
}

// ---- The game in this process ----

class Game {
 public:
  bool boot(const Options& o) {
    zd::FileUtils::getInstance()->setAssetRoot(o.assets);
    zd::setLogToStdout(false);
    zd::setLogSink([](const std::string&) {});
    app_ = new AppDelegate();
    app_->getLaunchOptions().level = o.level;
    app_->getLaunchOptions().maps = o.maps;
    app_->initGLContextAttrs();
    return app_->applicationDidFinishLaunching();
  }

  GameScene* scene() const {
    zd::Scene* s = zd::Director::getInstance()->getActiveScene();
    return s ? dynamic_cast<GameScene*>(s->getChildByTag(1)) : nullptr;
  }
  long long nextFrame() const { return zd::Director::getInstance()->getFrameIndex() + 1; }

  // Plays one frame, delivering the events of `events` due in it (from position `pos` on).
  void step(const std::vector<zd::ScriptEvent>& events, size_t& pos) {
    zd::Director* d = zd::Director::getInstance();
    long long f = nextFrame();
    while (pos < events.size() && events[pos].frame <= f) {
      if (events[pos].frame == f) d->queueInput(events[pos].event);
      ++pos;
    }
    d->mainLoop(static_cast<float>(d->getAnimationInterval()));
    observe();
  }

  // Whether the run has ended, and how.
  bool ended(Outcome& out) const {
    out.frame = nextFrame() - 1;
    out.maxX = maxX_;
    GameScene* g = scene();
    if (!g || !g->mainChar) {
      out.status = Broken;
      return nextFrame() > 2;
    }
    out.x = g->mainChar->getPositionX();
    out.y = g->mainChar->getPositionY();
    out.coins = g->coinCount;
    if (g->isCompleted) return out.status = Complete, true;
    if (g->isDead) return out.status = Dead, true;
    // Below the map, or wholly above the view: a player cannot steer what they cannot see.
    if (out.y < -400 || out.y - 32 > kViewTop) return out.status = Lost, true;
    if (out.frame - progressFrame_ > kStuckFrames) return out.status = Stuck, true;
    if (out.frame >= kMaxFrames) return out.status = Timeout, true;
    return false;
  }

  // How close the character is to death, in pixels: its distance to the nearest hazard, and to
  // the left side of any block its centre could run into.
  float clearance() const {
    GameScene* g = scene();
    if (!g || !g->mainChar || !g->mainChar->body) return 1e9f;
    b2Body* me = g->mainChar->body;
    const b2Fixture* mine = nullptr;
    for (const b2Fixture* f = me->GetFixtureList(); f; f = f->GetNext())
      if (f->GetFilterData().categoryBits == zd_phys::CharacterBit) mine = f;
    if (!mine) return 1e9f;
    const float PTM = 34.f;
    b2Vec2 c = me->GetPosition();
    float cx = c.x * PTM, cy = c.y * PTM;
    float best = 1e9f;
    for (b2Body* b = g->world->GetBodyList(); b; b = b->GetNext()) {
      if (b == me) continue;
      b2Vec2 p = b->GetPosition();
      if (std::fabs(p.x * PTM - cx) > 600) continue;
      for (const b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
        uint16_t cat = f->GetFilterData().categoryBits;
        if (cat == zd_phys::HazardBit) {
          b2DistanceInput in;
          in.proxyA.Set(mine->GetShape(), 0);
          in.proxyB.Set(f->GetShape(), 0);
          in.transformA = me->GetTransform();
          in.transformB = b->GetTransform();
          in.useRadii = true;
          b2SimplexCache cache;
          cache.count = 0;
          b2DistanceOutput out;
          b2Distance(&out, &cache, &in);
          best = std::min(best, out.distance * PTM);
        } else if (cat == zd_phys::ObstacleBit && f->GetShape()->GetType() == b2Shape::e_polygon) {
          const auto* poly = static_cast<const b2PolygonShape*>(f->GetShape());
          float left = (p.x + poly->m_vertices[0].x) * PTM;
          float bottom = (p.y + poly->m_vertices[0].y) * PTM;
          float top = (p.y - poly->m_vertices[0].y) * PTM;
          float front = cx + 22;
          if (left < front - 1) continue;  // already beside or past it
          float dx = left - front;
          float dy = cy < bottom ? bottom - cy : cy > top ? cy - top : 0;
          best = std::min(best, std::sqrt(dx * dx + dy * dy));
        }
      }
    }
    return best;
  }

  FrameState state() const {
    FrameState s;
    GameScene* g = scene();
    if (!g || !g->mainChar) return s;
    s.x = g->mainChar->getPositionX();
    s.y = g->mainChar->getPositionY();
    s.ability = static_cast<int8_t>(g->ability);
    s.halted = g->mainChar->isHalted;
    s.touchable = !g->isEndReached && !g->isDead && !g->isCompleted;
    return s;
  }

 private:
  void observe() {
    GameScene* g = scene();
    if (!g || !g->mainChar) return;
    float x = g->mainChar->getPositionX();
    if (x > progressX_ + 34 || g->mainChar->isHalted) {
      progressX_ = std::max(progressX_, x);
      progressFrame_ = nextFrame() - 1;
    }
    maxX_ = std::max(maxX_, x);
  }

  AppDelegate* app_ = nullptr;  // lives as long as the process
  float maxX_ = -1e9f;
  float progressX_ = -1e9f;
  long long progressFrame_ = 0;
};

// ---- Trials in forked processes ----

bool writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string readAll(int fd) {
  std::string s;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  return s;
}

// Plays `events` from the current frame until the run ends; the clearance is measured while the
// character is left of `clearUntilX`.
Outcome playOut(Game& game, const std::vector<zd::ScriptEvent>& events, size_t pos,
                std::vector<FrameState>* trace, float clearUntilX = -1e9f) {
  Outcome o;
  float clearance = 1e9f;
  while (true) {
    game.step(events, pos);
    if (trace) trace->push_back(game.state());
    bool over = game.ended(o);
    if (o.x <= clearUntilX) clearance = std::min(clearance, game.clearance());
    if (over) {
      o.clearance = clearance;
      return o;
    }
  }
}

// Plays `events` once from start-up in a child process; the states of every frame when asked.
Outcome runTrace(const Options& opt, const std::vector<zd::ScriptEvent>& events,
                 std::vector<FrameState>* trace) {
  Outcome failed;
  failed.status = NoWorker;
  if (!workerFault.empty()) return failed;
  int p[2];
  if (pipe(p) != 0) return noteWorkerFault("pipe"), failed;
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    noteWorkerFault("fork");
    close(p[0]);
    close(p[1]);
    return failed;
  }
  if (pid == 0) {
    close(p[0]);
    Game game;
    Outcome o;
    std::vector<FrameState> states;
    if (game.boot(opt)) o = playOut(game, events, 0, trace ? &states : nullptr);
    int64_t n = static_cast<int64_t>(states.size());
    writeAll(p[1], &o, sizeof o);
    writeAll(p[1], &n, sizeof n);
    if (n) writeAll(p[1], states.data(), states.size() * sizeof(FrameState));
    _exit(0);
  }
  close(p[1]);
  std::string data = readAll(p[0]);
  close(p[0]);
  waitpid(pid, nullptr, 0);
  Outcome o;
  if (data.size() < sizeof o + sizeof(int64_t)) return o;
  std::memcpy(&o, data.data(), sizeof o);
  int64_t n = 0;
  std::memcpy(&n, data.data() + sizeof o, sizeof n);
  if (trace && data.size() == sizeof o + sizeof n + n * sizeof(FrameState)) {
    trace->resize(static_cast<size_t>(n));
    std::memcpy(trace->data(), data.data() + sizeof o + sizeof n, n * sizeof(FrameState));
  }
  return o;
}

// Plays the events of `common` before frame `from` once, then each script of `variants` (equal to
// `common` before `from`) from there in its own process. One outcome per variant.
std::vector<Outcome> runBatch(const Options& opt, const std::vector<zd::ScriptEvent>& common,
                              long long from,
                              const std::vector<std::vector<zd::ScriptEvent>>& variants,
                              float clearUntilX = -1e9f) {
  Outcome failed;
  failed.status = NoWorker;
  std::vector<Outcome> results(variants.size(), failed);
  if (variants.empty() || !workerFault.empty()) return results;
  int p[2];
  if (pipe(p) != 0) return noteWorkerFault("pipe"), results;
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    noteWorkerFault("fork");
    close(p[0]);
    close(p[1]);
    return results;
  }
  if (pid == 0) {
    close(p[0]);
    Game game;
    Outcome early;
    bool over = !game.boot(opt);
    size_t pos = 0;
    while (!over && game.nextFrame() < from) {
      game.step(common, pos);
      over = game.ended(early);
    }
    if (over) {
      for (Outcome& r : results) r = early;
    } else {
      std::map<pid_t, std::pair<size_t, int>> running;  // child -> (variant, read end)
      auto reap = [&] {
        int st = 0;
        pid_t c = wait(&st);
        auto it = running.find(c);
        if (it == running.end()) return;
        Outcome o;
        std::string d = readAll(it->second.second);
        if (d.size() == sizeof o) std::memcpy(&o, d.data(), sizeof o);
        results[it->second.first] = o;
        close(it->second.second);
        running.erase(it);
      };
      for (size_t i = 0; i < variants.size(); ++i) {
        while (static_cast<int>(running.size()) >= opt.jobs) reap();
        int q[2];
        if (pipe(q) != 0) break;
        pid_t c = fork();
        if (c < 0) {
          // Left as NoWorker; the parent sees it in the results.
          close(q[0]);
          close(q[1]);
          break;
        }
        if (c == 0) {
          close(q[0]);
          const auto& ev = variants[i];
          size_t vpos = 0;
          while (vpos < ev.size() && ev[vpos].frame < game.nextFrame()) ++vpos;
          Outcome o = playOut(game, ev, vpos, nullptr, clearUntilX);
          writeAll(q[1], &o, sizeof o);
          _exit(0);
        }
        close(q[1]);
        running[c] = {i, q[0]};
      }
      while (!running.empty()) reap();
    }
    writeAll(p[1], results.data(), results.size() * sizeof(Outcome));
    _exit(0);
  }
  close(p[1]);
  std::string data = readAll(p[0]);
  close(p[0]);
  waitpid(pid, nullptr, 0);
  if (data.size() == results.size() * sizeof(Outcome))
    std::memcpy(results.data(), data.data(), data.size());
  for (const Outcome& o : results)
    if (o.status == NoWorker && workerFault.empty()) workerFault = "fork: a trial's process did not start";
  return results;
}

// ---- Search ----

bool isHoldAbility(int ability) {
  return ability == GravityFlip || ability == Fade || ability == Jet;
}

struct Candidate {
  Action action;
  Outcome outcome;
  int shape = 0;  // candidates of one shape differ only in their press frame
};

// Ranks the candidates that get past `failX`, safest first: a candidate's score is its distance
// from the nearest press frame of the same shape that fails, at the run speed, and for holds and
// blinks no more than its clearance (how close it came to death up to there).
std::vector<Action> rank(std::vector<Candidate>& cands, float failX, long long pressStep) {
  auto passes = [&](const Candidate& c) {
    return c.outcome.status == Complete || c.outcome.maxX > failX + 34;
  };
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    return a.shape != b.shape ? a.shape < b.shape : a.action.press < b.action.press;
  });
  bool anyComplete = false;
  for (const Candidate& c : cands) anyComplete |= c.outcome.status == Complete;
  auto good = [&](const Candidate& c) {
    return anyComplete ? c.outcome.status == Complete : passes(c);
  };
  struct Scored {
    size_t index;
    float score;
  };
  std::vector<Scored> scored;
  for (size_t i = 0; i < cands.size(); ++i) {
    if (!good(cands[i])) continue;
    size_t lo = i, hi = i;
    while (lo > 0 && cands[lo - 1].shape == cands[i].shape && good(cands[lo - 1]) &&
           cands[lo - 1].action.press + pressStep == cands[lo].action.press)
      --lo;
    while (hi + 1 < cands.size() && cands[hi + 1].shape == cands[i].shape && good(cands[hi + 1]) &&
           cands[hi].action.press + pressStep == cands[hi + 1].action.press)
      ++hi;
    float half = static_cast<float>(std::min(i - lo, hi - i) + 1) * pressStep;
    // Taps are judged by their run alone; holds and blinks also by how close they come to death.
    float score = 6.f * half;
    if (cands[i].action.hold || cands[i].action.x != 320 || cands[i].action.y != 400)
      score = std::min(score, cands[i].outcome.clearance);
    scored.push_back({i, score});
  }
  std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return cands[a.index].outcome.maxX > cands[b.index].outcome.maxX;
  });
  std::vector<Action> out;
  for (const Scored& sc : scored) {
    const Action& a = cands[sc.index].action;
    bool near = false;
    for (const Action& o : out)
      near |= o.release - o.press == a.release - a.press && o.x == a.x && o.y == a.y &&
              std::llabs(o.press - a.press) < 4;
    if (near) continue;
    out.push_back(a);
    if (out.size() >= 10) break;
  }
  return out;
}

// Touch points tried for a blink: where on the view the finger lands decides where the character
// reappears.
std::vector<std::pair<float, float>> blinkPoints() {
  std::vector<std::pair<float, float>> pts;
  for (float x : {240.f, 360.f, 480.f, 600.f})
    for (int k = 0; k < 16; ++k) pts.push_back({x, 140.f + 34.f * k});
  return pts;
}

struct SearchResult {
  bool complete = false;
  std::vector<Action> actions;
  Outcome outcome;
};

SearchResult search(const Options& opt) {
  struct Node {
    Action action;
    std::vector<Action> alternatives;
  };
  std::vector<Node> stack;
  SearchResult best;
  long long trials = 0;
  int backtracks = 0;
  auto actionsOf = [&] {
    std::vector<Action> a;
    for (const Node& n : stack) a.push_back(n.action);
    return a;
  };
  while (true) {
    std::vector<Action> actions = actionsOf();
    std::vector<FrameState> trace;
    std::vector<zd::ScriptEvent> events = eventsOf(actions);
    Outcome o = runTrace(opt, events, &trace);
    ++trials;
    if (o.maxX > best.outcome.maxX || o.status == Complete) {
      best.actions = actions;
      best.outcome = o;
    }
    if (!opt.quiet)
      std::fprintf(stderr, "autoplay: %zu actions, %s at frame %lld x %.0f (%lld trials)\n",
                   actions.size(), statusName(o.status), static_cast<long long>(o.frame), o.maxX,
                   trials);
    if (o.status == Complete) {
      best.complete = true;
      return best;
    }
    if (o.status == Broken || trace.empty()) return best;
    const long long fail = o.frame;
    const long long after = actions.empty() ? 0 : actions.back().release + 2;
    std::vector<Candidate> cands;
    std::map<std::string, int> shapes;
    auto shapeOf = [&](const Action& a) {
      char key[64];
      std::snprintf(key, sizeof key, "%d %lld %g %g", a.hold, a.release - a.press, a.x, a.y);
      auto it = shapes.find(key);
      if (it != shapes.end()) return it->second;
      int id = static_cast<int>(shapes.size());
      shapes[key] = id;
      return id;
    };
    // Which ability a press at each frame meets: the state after the frame before.
    const long long lookback = 150;
    for (long long f = std::max(after, fail - lookback); f < fail; ++f) {
      if (f < 1 || f - 1 >= static_cast<long long>(trace.size())) continue;
      const FrameState& s = trace[static_cast<size_t>(f - 1)];
      if (s.halted || !s.touchable) continue;
      if (isHoldAbility(s.ability)) {
        if ((f - after) % 2) continue;
        for (long long d : {4, 8, 12, 18, 24, 32, 42, 54, 70, 90, 120, 160, 220, 300, 400}) {
          Action a{f, f + d, 320, 400, true};
          cands.push_back({a, {}, shapeOf(a)});
        }
      } else if (s.ability == Blink) {
        if ((f - after) % 2) continue;
        for (auto [x, y] : blinkPoints()) {
          Action a{f, f + kTapFrames, x, y, false};
          cands.push_back({a, {}, shapeOf(a)});
        }
      } else {
        Action a{f, f + kTapFrames, 320, 400, false};
        cands.push_back({a, {}, shapeOf(a)});
      }
    }
    // Holds and blinks are tried every second frame.
    bool sparse = false;
    for (const Candidate& c : cands) sparse |= c.action.hold || c.action.x != 320 || c.action.y != 400;
    const long long step = sparse ? 2 : 1;
    std::vector<Action> ranked;
    if (!cands.empty()) {
      long long from = cands.front().action.press;
      for (const Candidate& c : cands) from = std::min(from, c.action.press);
      std::vector<std::vector<zd::ScriptEvent>> variants;
      for (const Candidate& c : cands) {
        std::vector<Action> v = actions;
        v.push_back(c.action);
        variants.push_back(eventsOf(v));
      }
      std::vector<Outcome> res = runBatch(opt, events, from, variants, o.maxX + 68);
      trials += static_cast<long long>(res.size());
      for (size_t i = 0; i < cands.size(); ++i) cands[i].outcome = res[i];
      ranked = rank(cands, o.maxX, step);
      // No single tap gets past: try two (a double air jump), and keep the first of the best pair;
      // the next round finds the second.
      if (ranked.empty() && !sparse) {
        std::vector<Candidate> pairs;
        std::vector<std::vector<zd::ScriptEvent>> pairVariants;
        for (const Candidate& c : cands) {
          if ((c.action.press - from) % 2) continue;
          for (long long gap : {6, 9, 12, 15, 18, 22, 26, 30}) {
            Action second = c.action;
            second.press += gap;
            second.release += gap;
            if (second.press >= fail) continue;
            std::vector<Action> v = actions;
            v.push_back(c.action);
            v.push_back(second);
            Candidate p{c.action, {}, static_cast<int>(gap)};
            pairs.push_back(p);
            pairVariants.push_back(eventsOf(v));
          }
        }
        std::vector<Outcome> pres = runBatch(opt, events, from, pairVariants, o.maxX + 68);
        trials += static_cast<long long>(pres.size());
        for (size_t i = 0; i < pairs.size(); ++i) pairs[i].outcome = pres[i];
        ranked = rank(pairs, o.maxX, 2);
      }
    }
    if (!ranked.empty()) {
      Node n;
      n.action = ranked.front();
      n.alternatives.assign(ranked.begin() + 1, ranked.end());
      stack.push_back(n);
      continue;
    }
    // Nothing gets past this point: take back the last choice and try its next alternative.
    if (++backtracks > 400) return best;
    while (!stack.empty() && stack.back().alternatives.empty()) stack.pop_back();
    if (stack.empty()) return best;
    stack.back().action = stack.back().alternatives.front();
    stack.back().alternatives.erase(stack.back().alternatives.begin());
    if (!opt.quiet) std::fprintf(stderr, "autoplay: backtrack to action %zu\n", stack.size());
  }
}

// ---- Windows ----

struct Window {
  long long lo = 0, hi = 0;     // the frames the event may start at
  bool loOpen = false, hiOpen = false;  // limited by the cap or a neighbour, not by a failure
  long long size() const { return hi - lo + 1; }
};

// Shifts one event of `actions` (action i, its press when `which` is 0, its release when 1, both
// when 2) by each offset and tells which offsets still complete the level.
Window measure(const Options& opt, const std::vector<Action>& actions, size_t i, int which) {
  const Action& a = actions[i];
  long long base = which == 1 ? a.release : a.press;
  long long lower = i > 0 ? actions[i - 1].release + 1 : 0;   // keep the events in order
  long long upper = i + 1 < actions.size() ? actions[i + 1].press - 1 : LLONG_MAX / 4;
  long long minShift = -kWindowCap, maxShift = kWindowCap;
  if (which == 0 || which == 2) minShift = std::max(minShift, lower - a.press);
  if (which == 1) minShift = std::max(minShift, a.press + 1 - a.release);
  if (which == 0) maxShift = std::min(maxShift, a.release - 1 - a.press);
  if (which == 1 || which == 2) maxShift = std::min(maxShift, upper - a.release);
  std::vector<long long> shifts;
  std::vector<std::vector<zd::ScriptEvent>> variants;
  for (long long s = minShift; s <= maxShift; ++s) {
    if (s == 0) continue;
    std::vector<Action> v = actions;
    if (which == 0 || which == 2) v[i].press += s;
    if (which == 1 || which == 2) v[i].release += s;
    shifts.push_back(s);
    variants.push_back(eventsOf(v));
  }
  long long from = std::max<long long>(0, base + minShift);
  std::vector<zd::ScriptEvent> common = eventsOf(actions);
  std::vector<Outcome> res = runBatch(opt, common, from, variants);
  std::map<long long, bool> ok;
  ok[0] = true;
  for (size_t k = 0; k < shifts.size(); ++k) ok[shifts[k]] = res[k].status == Complete;
  Window w;
  long long lo = 0, hi = 0;
  while (lo - 1 >= minShift && ok[lo - 1]) --lo;
  while (hi + 1 <= maxShift && ok[hi + 1]) ++hi;
  w.lo = base + lo;
  w.hi = base + hi;
  w.loOpen = lo == minShift;
  w.hiOpen = hi == maxShift;
  return w;
}

std::string windowText(const Window& w) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "window %s%lld (%lld..%lld)", (w.loOpen || w.hiOpen) ? ">=" : "",
                w.size(), w.lo, w.hi);
  return buf;
}

// ---- Scripts in and out ----

// Pairs the downs and ups of a script into actions; which are holds follows from the ability each
// press meets in a play of the script.
bool readActions(const Options& opt, const std::string& file, std::vector<Action>& out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!zd::FileUtils::readLocalFile(file, bytes, zd::kMaxInputScriptBytes, &error)) {
    std::fprintf(stderr, "autoplay: cannot read input script %s: %s\n", file.c_str(), error.c_str());
    return false;
  }
  std::vector<zd::ScriptEvent> events;
  if (!zd::parseInputScript(std::string(bytes.begin(), bytes.end()), file, events, error)) {
    std::fprintf(stderr, "autoplay: %s\n", error.c_str());
    return false;
  }
  out.clear();
  for (const zd::ScriptEvent& e : events) {
    if (e.kind != zd::ScriptEvent::Kind::Input) continue;  // the app leaving the screen: no tap
    if (e.event.kind == zd::InputEvent::Kind::TouchDown) {
      Action a;
      a.press = e.frame;
      a.release = -1;
      a.x = e.event.location.x;
      a.y = e.event.location.y;
      out.push_back(a);
    } else if (e.event.kind == zd::InputEvent::Kind::TouchUp && !out.empty() &&
               out.back().release < 0) {
      out.back().release = e.frame;
    } else {
      std::fprintf(stderr, "autoplay: %s: only paired down and up events are measured\n",
                   file.c_str());
      return false;
    }
  }
  if (!out.empty() && out.back().release < 0) {
    std::fprintf(stderr, "autoplay: %s: the last press is never released\n", file.c_str());
    return false;
  }
  std::vector<FrameState> trace;
  runTrace(opt, eventsOf(out), &trace);
  for (Action& a : out) {
    size_t k = static_cast<size_t>(std::max<long long>(0, a.press - 1));
    a.hold = k < trace.size() && isHoldAbility(trace[k].ability);
  }
  return true;
}

// The chunks the run plays: the level's list, or the --maps files (read by `maps`, named by
// `names` in reports).
void chainOf(const Options& opt, std::vector<std::string>& maps, std::vector<std::string>& names) {
  if (!opt.maps.empty()) {
    maps = opt.maps;
    names = opt.mapArgs;
  } else if (const LevelDefinition* def = levelDefinition(opt.level)) {
    maps = names = def->maps;
  }
}

// Where the smallest window is, for the report.
struct Smallest {
  long long size = LLONG_MAX;
  std::string event;  // "tap at frame F", "release at frame F", ...
  std::string where;  // "chunk.tmx col N"
};

std::string format(const Options& opt, const std::vector<Action>& actions, const Outcome& o,
                   bool measureWindows, Smallest& least) {
  std::ostringstream out;
  std::vector<std::string> maps, names;
  chainOf(opt, maps, names);
  if (opt.maps.empty()) out << "# Level " << opt.level << " (";
  else out << "# Maps (";
  for (size_t k = 0; k < names.size(); ++k) out << (k ? " " : "") << names[k];
  out << "): " << (o.status == Complete ? "COMPLETE LEVEL" : statusName(o.status)) << " at frame "
      << o.frame << ", coins " << o.coins << ".\n";
  out << "# Written by zd_autoplay. Frames count from the level's start. Each comment gives the\n"
         "# event's timing window: the consecutive frames at which it, moved alone, still\n"
         "# completes the level (a tap's down and up move together; a hold's press and release\n"
         "# move separately; '>=' where the search stopped at a neighbouring event or "
      << kWindowCap << " frames).\n";
  // Where each press happens: the chunk and its tile column, from the chunk widths.
  std::vector<std::pair<std::string, float>> chunks;  // name, origin x
  float originX = 0;
  for (size_t k = 0; k < maps.size(); ++k) {
    zd::TMXMapInfo info;
    chunks.push_back({names[k], originX});
    if (zd::TMXMapInfo::parseFile(maps[k], info)) originX += info.width * info.tileWidth;
  }
  std::vector<FrameState> trace;
  runTrace(opt, eventsOf(actions), &trace);
  auto where = [&](long long frame) {
    size_t k = static_cast<size_t>(std::max<long long>(0, frame - 1));
    if (k >= trace.size() || chunks.empty()) return std::string();
    float x = trace[k].x;
    size_t c = 0;
    while (c + 1 < chunks.size() && x >= chunks[c + 1].second) ++c;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s col %d", chunks[c].first.c_str(),
                  static_cast<int>((x - chunks[c].second) / 34));
    return std::string(buf);
  };
  auto note = [&](long long frame) {
    std::string w = where(frame);
    return w.empty() ? w : "; " + w;
  };
  // Keeps the smallest window seen, with the event and the place it belongs to.
  auto keep = [&](const Window& w, const char* kind, long long frame) {
    if (w.size() >= least.size) return;
    least.size = w.size();
    least.event = std::string(kind) + " at frame " + std::to_string(frame);
    least.where = where(frame);
  };
  for (size_t i = 0; i < actions.size(); ++i) {
    const Action& a = actions[i];
    std::string downNote, upNote;
    if (measureWindows) {
      if (a.hold) {
        Window wp = measure(opt, actions, i, 0), wr = measure(opt, actions, i, 1);
        downNote = "hold " + windowText(wp);
        upNote = "release " + windowText(wr);
        keep(wp, "hold", a.press);
        keep(wr, "release", a.release);
      } else {
        Window w = measure(opt, actions, i, 2);
        downNote = "tap " + windowText(w);
        keep(w, "tap", a.press);
      }
      downNote += note(a.press);
      if (a.hold) upNote += note(a.release);
      if (!opt.quiet)
        std::fprintf(stderr, "autoplay: event %zu: %s %s\n", i, downNote.c_str(), upNote.c_str());
    }
    char line[160];
    std::snprintf(line, sizeof line, "%lld down %g %g", a.press, a.x, a.y);
    out << line << (downNote.empty() ? "" : "  # " + downNote) << "\n";
    std::snprintf(line, sizeof line, "%lld up %g %g", a.release, a.x, a.y);
    out << line << (upNote.empty() ? "" : "  # " + upNote) << "\n";
  }
  if (measureWindows && !actions.empty())
    out << "# Smallest window: " << least.size << " frames.\n";
  return out.str();
}

std::string defaultAssets(const char* argv0) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string dir(buf, static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    for (const char* rel : {"/assets", "/../assets", "/../../assets", "/../../build/assets"}) {
      std::string p = dir + rel;
      if (access((p + "/ss.plist").c_str(), R_OK) == 0) return p;
    }
  }
  return "build/assets";
}

int usage() {
  std::fprintf(stderr,
               "usage: zd_autoplay (--level N | --maps A.tmx,B.tmx,... | --world FILE.world) [--verify FILE] "
               "[--out FILE] [--path FILE] [--assets DIR] [--jobs J] [--quiet]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--level" && (v = next())) opt.level = std::atoi(v);
    else if (a == "--assets" && (v = next())) opt.assets = v;
    else if (a == "--out" && (v = next())) opt.out = v;
    else if (a == "--verify" && (v = next())) opt.verify = v;
    else if (a == "--jobs" && (v = next())) opt.jobs = std::max(1, std::atoi(v));
    else if (a == "--quiet") opt.quiet = true;
    else if (a == "--path" && (v = next())) opt.path = v;
    else if (a == "--world" && (v = next())) opt.world = v;
    else if (a == "--maps" && (v = next())) {
      std::stringstream list(v);
      for (std::string f; std::getline(list, f, ',');)
        if (!f.empty()) opt.mapArgs.push_back(f);
    } else return usage();
  }
  if ((opt.level >= 1 && opt.level <= 4) + !opt.mapArgs.empty() + !opt.world.empty() != 1) return usage();
  if (opt.assets.empty()) opt.assets = defaultAssets(argv[0]);
  zd::FileUtils::getInstance()->setAssetRoot(opt.assets);
  zd::setLogToStdout(false);
  if (!opt.world.empty()) {
    std::string error;
    if (!readWorldChain(opt.world, opt.maps, error)) {
      std::fprintf(stderr, "autoplay: --world: %s\n", error.c_str());
      return 2;
    }
    opt.mapArgs = opt.maps;
    if (!checkMapChain(opt.maps, error)) {
      std::fprintf(stderr, "autoplay: --world: %s\n", error.c_str());
      return 2;
    }
  } else if (!opt.mapArgs.empty()) {
    // As zephyrdash --maps: files anywhere, their folders readable, the last chunk final.
    for (const std::string& f : opt.mapArgs) {
      std::string name = zd::FileUtils::getInstance()->addMapFile(f);
      if (name.empty()) {
        std::fprintf(stderr, "autoplay: --maps: %s: %s\n", f.c_str(),
                     zd::FileUtils::describe(f).c_str());
        return 2;
      }
      opt.maps.push_back(name);
    }
    std::string error;
    if (!checkMapChain(opt.maps, error)) {
      std::fprintf(stderr, "autoplay: --maps: %s\n", error.c_str());
      return 2;
    }
  }

  {
    // Outputs are checked before any trial: one that cannot be made, or that would replace a
    // file the run reads, is refused.
    std::vector<zd::OutputFile::Named> outputs, owned;
    if (!opt.path.empty()) outputs.push_back({"--path", opt.path});
    if (!opt.out.empty()) outputs.push_back({"--out", opt.out});
    if (!opt.verify.empty()) owned.push_back({"the input script", opt.verify});
    for (const std::string& m : opt.maps) owned.push_back({"a chunk of --maps", m});
    std::string error;
    if (!zd::OutputFile::checkOutputs(outputs, owned, error)) {
      std::fprintf(stderr, "autoplay: %s\n", error.c_str());
      return 2;
    }
  }

  std::vector<Action> actions;
  Outcome o;
  if (!opt.verify.empty()) {
    if (!readActions(opt, opt.verify, actions)) return 2;
    o = runTrace(opt, eventsOf(actions), nullptr);
  } else {
    SearchResult r = search(opt);
    actions = r.actions;
    o = r.outcome;
  }
  std::vector<FrameState> trace;
  Outcome traced;
  if (!opt.path.empty()) traced = runTrace(opt, eventsOf(actions), &trace);
  if (!workerFault.empty()) {
    std::fprintf(stderr, "autoplay: cannot start its worker processes (%s)\n", workerFault.c_str());
    return 2;
  }
  if (!opt.path.empty()) {
    std::ostringstream f;
    f << "# frame x y ability halted\n";
    for (size_t k = 0; k < trace.size(); ++k)
      f << k << " " << trace[k].x << " " << trace[k].y << " " << int(trace[k].ability) << " "
        << int(trace[k].halted) << "\n";
    f << "# " << statusName(traced.status) << " at frame " << traced.frame << "\n";
    std::string text = f.str(), why;
    if (!zd::OutputFile::writeWhole(opt.path, text.data(), text.size(), &why)) {
      std::fprintf(stderr, "autoplay: --path %s: %s\n", opt.path.c_str(), why.c_str());
      return 1;
    }
  }
  Smallest least;
  bool complete = o.status == Complete;
  std::string text = format(opt, actions, o, complete, least);
  if (!workerFault.empty()) {
    std::fprintf(stderr, "autoplay: cannot start its worker processes (%s)\n", workerFault.c_str());
    return 2;
  }
  if (opt.out.empty()) {
    std::fputs(text.c_str(), stdout);
  } else {
    std::string why;
    if (!zd::OutputFile::writeWhole(opt.out, text.data(), text.size(), &why)) {
      std::fprintf(stderr, "autoplay: --out %s: %s\n", opt.out.c_str(), why.c_str());
      return 1;
    }
  }
  std::string what = opt.maps.empty() ? "level " + std::to_string(opt.level) : "maps";
  std::string windowNote =
      complete && least.size != LLONG_MAX ? ", smallest window " + std::to_string(least.size) : "";
  std::fprintf(stderr, "autoplay: %s: %s at frame %lld, coins %d%s\n", what.c_str(),
               complete ? "COMPLETE LEVEL" : statusName(o.status), static_cast<long long>(o.frame),
               o.coins, windowNote.c_str());
  // The report, one row a fact.
  std::vector<std::string> maps, names;
  chainOf(opt, maps, names);
  std::string chain;
  for (const std::string& n : names) chain += (chain.empty() ? "" : ", ") + n;
  char ended[96];
  std::snprintf(ended, sizeof ended, "%s at frame %lld, x %.0f, coins %d",
                complete ? "COMPLETE LEVEL" : statusName(o.status), static_cast<long long>(o.frame),
                o.maxX, o.coins);
  std::vector<std::pair<std::string, std::string>> rows = {
      {"chain", chain},
      {"completable", complete ? "yes" : "no (best try: " + std::string(ended) + ")"},
      {"result", ended},
      {"input script", (opt.out.empty() ? std::string("standard output") : opt.out) + " (" +
                           std::to_string(actions.size()) + (actions.size() == 1 ? " press)" : " presses)")},
  };
  if (complete && least.size != LLONG_MAX) {
    rows.push_back({"smallest window", std::to_string(least.size) + " frames"});
    rows.push_back({"where", least.event + (least.where.empty() ? "" : ", " + least.where)});
  } else if (complete) {
    rows.push_back({"smallest window", "none (no input needed)"});
  }
  for (const auto& [k, v] : rows) std::fprintf(stderr, "| %-15s | %s\n", k.c_str(), v.c_str());
  return complete ? 0 : 1;
}
