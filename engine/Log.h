#pragma once
// The log: one line per entry on standard output, printf-style. Game lines go out exactly as
// written; engine and platform lines carry a prefix ("engine: ", "audio: ", "ads: ").
#include <functional>
#include <string>

namespace zd {

// Writes one game log line (a trailing newline in the text is not doubled).
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes one engine line, prefixed "engine: ".
void engineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes a line exactly as given (used by the platform layers for their own prefixes).
void logLine(const std::string& line);

// Trace lines (audio and advert calls) are written only when tracing is on (--trace).
void setTraceEnabled(bool on);
bool isTraceEnabled();
void traceLine(const std::string& line);

// Test and tool hook: when set, every line is also handed to the sink (after being written).
using LogSink = std::function<void(const std::string&)>;
void setLogSink(LogSink sink);
// When false, lines are not written to standard output (the sink still gets them).
void setLogToStdout(bool on);

// For a caller that reports a reader's fault in its own words: while it lives, the log's lines
// are collected (the sink is taken over and cleared again at the end).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // The lines so far, joined by "; ".
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace zd
