#include "util/log.h"

#include <cstdio>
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

}  // namespace

void Line(std::string_view text) {
  Escaped(text, [](std::string_view line) { Logger().info(line); });
}

void Fatal(std::string_view text) {
  Escaped(text, [](std::string_view line) { Logger().info(line); });
  Logger().flush();
  std::fflush(stdout);
  // Other threads may still be running; skip static destructors rather than race them.
  std::_Exit(1);
}

void Stdout(std::string_view text) {
  Escaped(text, [](std::string_view line) {
    std::lock_guard lock(StdoutMutex());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
}

}  // namespace logx
