/*
 * Formats printf-style calls into single lines for standard output and an optional sink. The
 * formatting calls build a string with formatV and pass it to logLine, where one mutex guards the
 * sink and the stdout switch.
 */
#include "engine/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace zd {
namespace {
std::mutex gLogMutex;
LogSink gSink;
bool gTrace = false;
bool gStdout = true;

// Measures on a copy of args, because a vsnprintf pass uses its list up. For "a%d\n" with 7, n is
// 3, the buffer takes 4 bytes with the terminator, and "a7" is returned.
std::string formatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return std::string(format);
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, args);
  std::string s(buf.data(), static_cast<size_t>(n));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
}  // namespace

void logLine(const std::string& line) {
  LogSink sink;
  {
    std::lock_guard<std::mutex> lock(gLogMutex);
    if (gStdout) {
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    // Copied here and called after the lock ends, so a sink that itself logs or calls setLogSink
    // does not deadlock on the mutex.
    sink = gSink;
  }
  if (sink) sink(line);
}

void log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = formatV(format, args);
  va_end(args);
  logLine(s);
}

void engineLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = formatV(format, args);
  va_end(args);
  logLine("engine: " + s);
}

void setTraceEnabled(bool on) { gTrace = on; }
bool isTraceEnabled() { return gTrace; }
void traceLine(const std::string& line) {
  if (gTrace) logLine(line);
}

void setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gSink = std::move(sink);
}

void setLogToStdout(bool on) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gStdout = on;
}

LogCapture::LogCapture() {
  // The lambda holds this, so the destructor has to clear the sink.
  setLogSink([this](const std::string& line) { text_ += (text_.empty() ? "" : "; ") + line; });
}

LogCapture::~LogCapture() { setLogSink(nullptr); }

}  // namespace zd
