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

void Line(std::string_view text) { Logger().info(text); }

void Fatal(std::string_view text) {
  Logger().info(text);
  Logger().flush();
  std::fflush(stdout);
  // Other threads may still be running; skip static destructors rather than race them.
  std::_Exit(1);
}

void Stdout(std::string_view text) {
  std::lock_guard lock(StdoutMutex());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace logx
