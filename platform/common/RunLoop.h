#pragma once
// The frame loop shared by every backend: start-up, input scripts and recording, screenshots,
// stop conditions, and the summary printed at exit.
#include <string>

#include "engine/KeyValueStore.h"
#include "engine/OutputFile.h"
#include "platform/common/CommandLine.h"

namespace zd {

class Application;

// Checks, before the run, that every output (--record, --frame-times, --screenshot) can be made
// and names no file the run reads or owns: not the store (or its -wal, -shm, -journal), not the
// input script, not a --maps chunk, nothing in the asset tree, not another output. Needs the
// store path and the asset root set. False with a one-line reason.
bool checkOutputs(const RunConfig& config, std::string& error);

// What a backend provides to the loop. A backend reports what it can do; it does not stub.
class Backend {
 public:
  virtual ~Backend() = default;
  // Creates the surface (after the application chose its context attributes) and installs the
  // renderer, text rasteriser and audio it has. False (with a logged reason) when it cannot.
  virtual bool open(const RunConfig& config) = 0;
  // Moves platform events into the director's input queue (and, when recording, the recorder).
  // Returns false when the user closed the game.
  virtual bool pollEvents(class RunLoop& loop) { return true; }
  // Length of the next frame in seconds; fixed-step backends return the interval as it is.
  virtual float nextFrameTime(float interval) { return interval; }
  // Waits while the frame loop is stopped (the app is in the background).
  virtual void waitWhileStopped() {}
  // True when this backend renders frames that captureFrame can write.
  virtual bool capturesFrames() const { return false; }
  // Writes the last rendered frame as a PNG; false (with one logged line) when it could not.
  virtual bool captureFrame(const std::string& pngPath) { return false; }
  // True when the backend draws pictures (so their pixels are decoded at all).
  virtual bool drawsPictures() const { return false; }
  // True for headless and offscreen runs, which stop on their own (result or frame limit).
  virtual bool stopsByItself() const { return true; }
  virtual void close() {}
};

class RunLoop {
 public:
  RunLoop(const RunConfig& config, Application& app, Backend& backend);
  // Runs start-up and frames until a stop condition; returns the process exit status.
  int run();
  // The same in parts, for backends whose frames come from a callback (the browser):
  // start() runs start-up and returns false when the run is already over (status in exitStatus());
  // step() runs at most one frame and returns false once a stop condition is met; finish() prints
  // the summary, writes the recording, releases the game's resources and returns the exit status.
  bool start();
  bool step();
  int finish();
  int exitStatus() const { return status_; }
  // Prints the store as --dump-store does at exit: "store: KEY=VALUE" for every key the file
  // holds, sorted, then one "store: not saved: ..." line for the writes it has not taken (`lost`).
  void printStore(const std::vector<KeyValueStore::Entry>& lost);
  // The same lines for `saved` and `unsaved` entries (where lasting storage is not the file).
  static void printStoreLines(const std::vector<KeyValueStore::Entry>& saved,
                              const std::vector<KeyValueStore::Entry>& unsaved);
  // Asks the loop to end after the frame it runs, as closing the window does (safe to call from
  // a signal handler).
  static void requestStop();
  // Records an event the backend is about to queue (for --record); frame is the next frame.
  void recordEvent(const InputEvent& e);
  // The app leaves the screen (Android's pause, a hidden browser tab, a minimised window) or comes
  // back: records it, gives the store's unsaved writes another try when leaving (the app may not
  // come back), and calls the application's hook. Backends and input scripts call these; a second
  // call of the same kind in a row does nothing.
  void enterBackground();
  void enterForeground();
  long long nextFrame() const;

 private:
  bool loadScript();
  // Delivers the script's events due by `frame`. While the app is in the background no frame
  // runs, so a backend that stops by itself goes on through the script to the app's return.
  void feedScript(long long frame);
  void printSummary();
  // One --frame-times line for the frame just run.
  void writeFrameTimes(long long frame);
  // Puts an output in place at exit; a failure is one line and makes the exit status 1.
  void commitOutput(OutputFile& out, const char* flag);

  const RunConfig& config_;
  Application& app_;
  Backend& backend_;
  std::vector<ScriptEvent> script_;
  size_t scriptPos_ = 0;
  std::string recorded_;
  std::vector<std::pair<long long, std::string>> shots_;
  size_t shotPos_ = 0;
  long long resultFrame_ = -1;
  int status_ = 0;
  bool started_ = false;
  bool lostSaves_ = false;  // saved values were lost at exit: the run ends with status 1
  bool inBackground_ = false;
  bool isOutputLost_ = false;  // an output could not be written: exit status 1
  OutputFile frameTimes_;  // --frame-times, open while the run goes, put in place at exit
};

}  // namespace zd
