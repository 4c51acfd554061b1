#include "util/log.h"

#include <time.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace logx {
namespace {

// Standard output carries a line per request and standard error a debug line or two. Writing and
// flushing each one cost a system call per line and handed a lock between the I/O threads;
// instead lines are appended to a buffer that a thread writes out a couple of milliseconds after
// the first line arrives, so a busy server makes a write or two per batch. When both streams lead
// to the same file (a terminal, `>log 2>&1`, one journal socket) they share one buffer, written
// to standard output, so the file reads in the order the lines came; streams that go to separate
// places each get their own buffer and write.
class LineWriter {
 public:
  LineWriter() : shared_(SameFile(STDOUT_FILENO, STDERR_FILENO)) { std::thread([this] { Run(); }).detach(); }

  void Append(int fd, std::string_view text, bool lineBreak = false) {
    std::string& pending = pending_[!shared_ && fd == STDERR_FILENO ? 1 : 0];
    std::unique_lock lock(mutex_);
    // A reader that stopped reading must not make the buffer grow without end: past the cap the
    // writer waits for the flush, as a direct write would have waited.
    drained_.wait(lock, [&] { return PendingBytes() < kMaxPending; });
    const bool first = PendingBytes() == 0;
    pending.append(text);
    if (lineBreak) pending.push_back('\n');
    if (first || PendingBytes() >= kEagerFlush) wake_.notify_one();
  }

  // Writes what is pending now, on the calling thread.
  void Flush() {
    std::lock_guard flushing(writeMutex_);
    {
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < 2; ++i) {
        out_[i].swap(pending_[i]);
        pending_[i].clear();
      }
    }
    drained_.notify_all();
    WriteAll(STDOUT_FILENO, out_[0]);
    WriteAll(STDERR_FILENO, out_[1]);
    // Keep the buffers' capacity for the next batch, but not a burst's.
    for (auto& out : out_) {
      if (out.capacity() > kMaxPending) out = std::string();
    }
  }

 private:
  static constexpr size_t kEagerFlush = 32u << 10;
  static constexpr size_t kMaxPending = 1u << 20;
  static constexpr auto kBatchWindow = std::chrono::milliseconds(2);

  static bool SameFile(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
  }

  size_t PendingBytes() const { return pending_[0].size() + pending_[1].size(); }

  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return PendingBytes() != 0; });
      wake_.wait_for(lock, kBatchWindow, [&] { return PendingBytes() >= kEagerFlush; });
      lock.unlock();
      Flush();
      lock.lock();
    }
  }

  static void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // nowhere to write to: the lines are dropped, as stdio would
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

  const bool shared_;  // both streams lead to the same file: one buffer, written to standard output
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::array<std::string, 2> pending_;  // standard output's lines (all of them when shared_), standard error's
  std::mutex writeMutex_;               // keeps batches in order when a caller flushes beside the thread
  std::array<std::string, 2> out_;      // the batch being written, under writeMutex_
};

// Never destroyed: threads that outlive main may still write a line; what is pending at exit is
// written by the exit handler.
LineWriter& Out() {
  static LineWriter* writer = [] {
    auto* w = new LineWriter;
    std::atexit([] { Out().Flush(); });
    return w;
  }();
  return *writer;
}

// The process log's lines go through the same buffer as the access lines, after spdlog has put
// its time prefix on them.
class BufferedStderrSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    Out().Append(STDERR_FILENO, std::string_view(formatted.data(), formatted.size()));
  }
  void flush_() override { Out().Flush(); }
};

spdlog::logger& Logger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("tarnvel", std::make_shared<BufferedStderrSink>());
    l->set_pattern("%Y/%m/%d %H:%M:%S %v");
    l->set_level(spdlog::level::trace);
    return l;
  }();
  return *logger;
}

void WriteStdoutLine(std::string_view line) { Out().Append(STDOUT_FILENO, line, /*lineBreak=*/true); }

}  // namespace

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out.push_back(c);
      continue;
    }
    switch (c) {
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\x");
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xf]);
    }
  }
  return out;
}

namespace {

// Lines carry paths, names and keywords that clients chose: a control character among them must
// not start a line of its own or reach the terminal, so every line is escaped here, once.
template <typename Write>
void Escaped(std::string_view text, Write write) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      write(std::string_view(EscapeControls(text)));
      return;
    }
  }
  write(text);
}

std::atomic<Format> gFormat{Format::Text};
thread_local const RequestScope* tScope = nullptr;

// A valid UTF-8 sequence at the start of `text`: its length, or 0.
size_t Utf8Length(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // allowed range of the second byte
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    n = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    n = 3;
    if (b0 == 0xe0) lo = 0xa0;
    if (b0 == 0xed) hi = 0x9f;  // no surrogates
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    n = 4;
    if (b0 == 0xf0) lo = 0x90;
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xbf)) return 0;
  }
  return n;
}

// "2026-12-16T22:30:01.123Z"; the part up to the seconds is formatted once a second per thread.
void AppendTime(std::string& out) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  thread_local time_t cachedSecond = -1;
  thread_local char cached[24];
  if (now.tv_sec != cachedSecond) {
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    std::strftime(cached, sizeof cached, "%Y-%m-%dT%H:%M:%S", &tm);
    cachedSecond = now.tv_sec;
  }
  out += cached;
  const long millis = now.tv_nsec / 1'000'000;
  out += '.';
  out += static_cast<char>('0' + millis / 100);
  out += static_cast<char>('0' + millis / 10 % 10);
  out += static_cast<char>('0' + millis % 10);
  out += 'Z';
}

// The system's own lines carry no level; their prefixes say what they are.
Level LevelOf(std::string_view text) {
  if (text.starts_with("[DEBUG]")) return Level::Debug;
  if (text.starts_with("[Recovery]") || text.starts_with("Error") || text.starts_with("Failed") ||
      text.starts_with("Server error") || text.starts_with("Server forced") || text.starts_with("Invalid setting")) {
    return Level::Error;
  }
  if (text.starts_with("Warning") || text.starts_with("Invalid") || text.starts_with("[Security]")) return Level::Warn;
  return Level::Info;
}

std::string_view NameOf(Level level) {
  switch (level) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
  }
  return "info";
}

std::atomic<Level> gLevel{Level::Debug};

void AppendField(std::string& out, std::string_view key, std::string_view value) {
  out += ",\"";
  out += key;
  out += "\":";
  AppendJsonString(out, value);
}

}  // namespace

struct ScopeAccess {
  static void Append(const RequestScope& scope, std::string& out) {
    AppendField(out, "request_id", scope.requestId_);
    AppendField(out, "method", scope.method_);
    if (!scope.route_.empty()) AppendField(out, "route", scope.route_);
  }
};

namespace {

std::string JsonLine(std::string_view text, std::string_view level) {
  std::string out;
  out.reserve(96 + text.size());
  out += "{\"time\":\"";
  AppendTime(out);
  out += '"';
  AppendField(out, "level", level);
  AppendField(out, "message", text);
  if (const RequestScope* scope = tScope) ScopeAccess::Append(*scope, out);
  out += '}';
  return out;
}

}  // namespace

RequestScope::RequestScope(std::string_view requestId, std::string_view method)
    : requestId_(requestId), method_(method), outer_(tScope) {
  tScope = this;
}

RequestScope::~RequestScope() { tScope = outer_; }

void SetFormat(Format format) {
  gFormat.store(format);
  // JSON lines carry their own time.
  Logger().set_pattern(format == Format::Json ? "%v" : "%Y/%m/%d %H:%M:%S %v");
}

Format CurrentFormat() { return gFormat.load(std::memory_order_relaxed); }

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const size_t n = Utf8Length(text.substr(i));
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++i;
  }
  out += '"';
}

void AccessJson(const AccessEntry& entry) {
  if (!Enabled(Level::Info)) return;
  std::string out;
  out.reserve(256);
  out += "{\"time\":\"";
  AppendTime(out);
  out += "\",\"level\":\"info\",\"message\":\"request\"";
  AppendField(out, "request_id", entry.requestId);
  AppendField(out, "method", entry.method);
  AppendField(out, "route", entry.route);
  AppendField(out, "path", entry.path);
  out += ",\"status\":";
  out += std::to_string(entry.status);
  out += fmt::format(",\"duration_ms\":{:.3f}", entry.durationMs);
  AppendField(out, "client", entry.client);
  out += '}';
  WriteStdoutLine(out);
}

void SetLevel(Level level) { gLevel.store(level); }

bool Enabled(Level level) { return level >= gLevel.load(std::memory_order_relaxed); }

std::optional<Level> ParseLevel(std::string_view name) {
  if (name == "debug") return Level::Debug;
  if (name == "info") return Level::Info;
  if (name == "warn") return Level::Warn;
  if (name == "error") return Level::Error;
  return std::nullopt;
}

void Line(std::string_view text) {
  const Level level = LevelOf(text);
  if (!Enabled(level)) return;
  if (CurrentFormat() == Format::Json) {
    Logger().info(JsonLine(text, NameOf(level)));
    return;
  }
  Escaped(text, [](std::string_view line) { Logger().info(line); });
}

void Fatal(std::string_view text) {
  if (CurrentFormat() == Format::Json) {
    Logger().info(JsonLine(text, "fatal"));
  } else {
    Escaped(text, [](std::string_view line) { Logger().info(line); });
  }
  Logger().flush();
  // Other threads may still be running; skip static destructors rather than race them.
  std::_Exit(1);
}

void Stdout(std::string_view text) {
  const Level level = LevelOf(text);
  if (!Enabled(level)) return;
  if (CurrentFormat() == Format::Json) {
    WriteStdoutLine(JsonLine(text, NameOf(level)));
    return;
  }
  Escaped(text, [](std::string_view line) { WriteStdoutLine(line); });
}

void Flush() { Out().Flush(); }

}  // namespace logx
