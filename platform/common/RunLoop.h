#pragma once
// The frame loop shared by every backend: start-up, input scripts and recording, screenshots,
// stop conditions, and the summary printed at exit.
#include <string>

#include "platform/common/CommandLine.h"

namespace zd {

class Application;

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
  // Writes the last rendered frame as a PNG; false when this backend renders nothing.
  virtual bool captureFrame(const std::string& pngPath) { return false; }
  // True for headless and offscreen runs, which stop on their own (result or frame limit).
  virtual bool stopsByItself() const { return true; }
  virtual void close() {}
};

class RunLoop {
 public:
  RunLoop(const RunConfig& config, Application& app, Backend& backend);
  // Runs start-up and frames until a stop condition; returns the process exit status.
  int run();
  // Records an event the backend is about to queue (for --record); frame is the next frame.
  void recordEvent(const InputEvent& e);
  long long nextFrame() const;

 private:
  bool loadScript();
  void printSummary();

  const RunConfig& config_;
  Application& app_;
  Backend& backend_;
  std::vector<ScriptEvent> script_;
  size_t scriptPos_ = 0;
  std::string recorded_;
};

}  // namespace zd
