#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "config/config.h"
#include "config/dotenv.h"
#include "http/pipeline.h"
#include "http/server.h"
#include "repository/database.h"
#include "server/app.h"
#include "util/log.h"

namespace {

// Signals and the listener's failure both arrive here, so the main thread waits on one thing.
int wakePipe[2] = {-1, -1};

void OnSignal(int signo) {
  const char byte = static_cast<char>(signo);
  [[maybe_unused]] auto n = ::write(wakePipe[1], &byte, 1);
}

constexpr char kListenerFailed = 'E';

char WaitForWake() {
  char byte = 0;
  while (::read(wakePipe[0], &byte, 1) != 1) {
    if (errno != EINTR) return kListenerFailed;
  }
  return byte;
}

std::string SignalName(int signo) {
  switch (signo) {
    case SIGINT: return "interrupt";
    case SIGTERM: return "terminated";
    default: return "signal " + std::to_string(signo);
  }
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  LoadDotEnv(".env");
  const Config config = LoadConfig();
  if (config.JWTSecret.empty()) {
    logx::Fatal("JWT_SECRET is not set: refusing to start without a token signing key");
  }

  server::AppOptions appOptions;
  if (auto limits = ParseAuthLimits(config.AuthRateLimit, config.AuthFailureLimit); limits) {
    appOptions.authLimits = *limits;
  } else {
    logx::Fatal("Invalid setting " + limits.error().Text());
  }
  if (auto proxies = http::ParseTrustedProxies(config.TrustedProxies); proxies) {
    appOptions.trustedProxies = *std::move(proxies);
  } else {
    logx::Fatal("Invalid setting TRUSTED_PROXIES: " + proxies.error().Text());
  }

  auto db = db::NewDatabase(config.DatabaseURL);
  if (!db) logx::Fatal("Failed to connect to database:" + db.error().Text());

  auto app = server::BuildApp(*db, appOptions);
  logx::Line("=== Server starting with updated routes ===");
  const http::Pipeline pipeline(std::move(app->router), "./uploads");
  auto server = http::NewServer(pipeline, http::ServerOptions{.port = config.Port});

  if (::pipe(wakePipe) != 0) logx::Fatal("Failed to start server: cannot create wake-up pipe");
  std::optional<Error> listenerError;
  std::atomic<bool> listenerFailed{false};
  std::thread listener([&] {
    logx::Printf("Server starting on port {}", config.Port);
    auto served = server->ListenAndServe();
    if (!served) {
      logx::Printf("Server error: {}", served.error().Text());
      listenerError = served.error();
      listenerFailed = true;
      const char byte = kListenerFailed;
      [[maybe_unused]] auto n = ::write(wakePipe[1], &byte, 1);
    }
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (listenerFailed) {
    logx::Fatal("Failed to start server: " + listenerError->Text());
  }
  logx::Printf("Server is running on port {}", config.Port);
  logx::Line("Press Ctrl+C to stop the server");

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const char wake = WaitForWake();
  if (wake == kListenerFailed) {
    logx::Printf("Server error: {}", listenerError ? listenerError->Text() : std::string("listener stopped"));
  } else {
    logx::Printf("Received signal: {}", SignalName(wake));
  }

  logx::Line("Shutting down server...");
  if (auto shutdown = server->Shutdown(std::chrono::seconds(5)); !shutdown) {
    logx::Fatal("Server forced to shutdown:" + shutdown.error().Text());
  }
  listener.join();
  logx::Line("Server exited");
  if (auto closed = app->db->Close(); closed) {
    logx::Line("Database connection closed");
  } else {
    logx::Printf("Error closing database: {}", closed.error().Text());
  }
  return 0;
}
