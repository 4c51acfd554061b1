#include "util/log.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace logx {
namespace {

spdlog::logger& Logger() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("tarnvel", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    l->set_pattern("%Y/%m/%d %H:%M:%S %v");
    l->set_level(spdlog::level::trace);
    l->flush_on(spdlog::level::trace);
    return l;
  }();
  return *logger;
}

std::mutex& StdoutMutex() {
  static std::mutex m;
  return m;
}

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
std::string_view LevelOf(std::string_view text) {
  if (text.starts_with("[DEBUG]")) return "debug";
  if (text.starts_with("[Recovery]") || text.starts_with("Error") || text.starts_with("Failed") ||
      text.starts_with("Server error") || text.starts_with("Server forced") || text.starts_with("Invalid setting")) {
    return "error";
  }
  if (text.starts_with("Warning") || text.starts_with("Invalid") || text.starts_with("[Security]")) return "warn";
  return "info";
}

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
  std::lock_guard lock(StdoutMutex());
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}


void Line(std::string_view text) {
  if (CurrentFormat() == Format::Json) {
    Logger().info(JsonLine(text, LevelOf(text)));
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
  std::fflush(stdout);
  // Other threads may still be running; skip static destructors rather than race them.
  std::_Exit(1);
}

void Stdout(std::string_view text) {
  if (CurrentFormat() == Format::Json) {
    const std::string line = JsonLine(text, LevelOf(text));
    std::lock_guard lock(StdoutMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return;
  }
  Escaped(text, [](std::string_view line) {
    std::lock_guard lock(StdoutMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
}

}  // namespace logx
