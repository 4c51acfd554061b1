#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "config/config.h"
#include "config/dotenv.h"
#include "db/database.h"
#include "db/dsn.h"
#include "http/pipeline.h"
#include "http/server.h"
#include "server/app.h"
#include "util/log.h"
#include "util/mailer.h"
#include "version.h"

namespace {

// Signals and the listener's failure both arrive here, so the main thread waits on one thing.
int wakePipe[2] = {-1, -1};

void OnSignal(int signo) {
  const char byte = static_cast<char>(signo);
  [[maybe_unused]] auto n = ::write(wakePipe[1], &byte, 1);
}

constexpr char kListenerFailed = 'E';

// HS256 signs with SHA-256: a key shorter than its 32-byte output weakens every token.
constexpr size_t kMinJWTSecretBytes = 32;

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

constexpr std::string_view kUsage =
    "Usage: tarnvel-server [--help | --version]\n"
    "\n"
    "Serves the tarnvel HTTP/JSON API until SIGINT or SIGTERM. Settings come from the environment,\n"
    "after a .env file in the working directory has filled in what the environment lacks: PORT\n"
    "(default 8080), DATABASE_URL, JWT_SECRET (required), and the others the README lists.\n"
    "Uploaded files are kept under ./uploads of the working directory.\n"
    "The database schema is installed and upgraded by \"tarnvel-admin migrate\".\n";

// Answers --help and --version; anything else on the command line is a mistake, since every
// setting comes from the environment. Returns the exit status when the process should end.
std::optional<int> HandleArguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view arg = argv[1];
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    return 0;
  }
  if (argc == 2 && arg == "--version") {
    std::printf("tarnvel-server %s\n", kTarnvelVersion);
    return 0;
  }
  const bool known = arg == "--help" || arg == "-h" || arg == "--version";
  std::fprintf(stderr, "tarnvel-server: unexpected argument \"%s\"\n", known ? argv[2] : argv[1]);
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  return 2;
}

// The sender when only the folder receives mail and SMTP_FROM is unset.
constexpr std::string_view kFolderSender = "tarnvel@localhost";

// The mailer the settings ask for: the relay of SMTP_URL, else the folder MAIL_DIR, else none.
std::shared_ptr<mail::Mailer> StartMailer(const Config& config) {
  if (!config.smtpURL.empty()) {
    if (auto tls = mail::CheckSmtpUrl(config.smtpURL); !tls) {
      logx::Fatal("Invalid setting SMTP_URL: " + tls.error().Text());
    }
    if (config.smtpFrom.empty()) logx::Fatal("Invalid setting SMTP_FROM: required with SMTP_URL");
  }
  if (!config.smtpFrom.empty() && !mail::IsMailAddress(config.smtpFrom)) {
    logx::Fatal("Invalid setting SMTP_FROM: \"" + config.smtpFrom + "\" is not a plain e-mail address");
  }
  std::unique_ptr<mail::Transport> transport;
  if (!config.smtpURL.empty()) {
    transport = mail::NewSmtpTransport(
        {.url = config.smtpURL, .user = config.smtpUser, .password = config.smtpPassword});
  } else if (!config.mailDir.empty()) {
    auto folder = mail::NewFolderTransport(config.mailDir);
    if (!folder) logx::Fatal("Invalid setting MAIL_DIR: " + folder.error().Text());
    transport = *std::move(folder);
  } else {
    logx::Line("Warning: neither SMTP_URL nor MAIL_DIR is set: POST /auth/certify-code sends no mail");
    return nullptr;
  }
  auto mailer = std::make_shared<mail::Mailer>(
      std::move(transport), config.smtpFrom.empty() ? std::string(kFolderSender) : config.smtpFrom);
  logx::Line("Mail goes to the {}", mailer->Describe());
  return mailer;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto done = HandleArguments(argc, argv)) return *done;
  std::signal(SIGPIPE, SIG_IGN);
  LoadDotEnv(".env");
  // Chosen before anything is logged, so that every line of a run has the same form.
  if (GetEnv("LOG_FORMAT", "") == "json") logx::SetFormat(logx::Format::Json);
  const std::string logLevel = GetEnv("LOG_LEVEL", "debug");
  if (auto level = logx::ParseLevel(logLevel)) {
    logx::SetLevel(*level);
  } else {
    logx::Line("Warning: LOG_LEVEL={} is not one of debug, info, warn, error; using debug", logLevel);
  }
  const Config config = LoadConfig();
  if (config.jwtSecret.empty()) {
    logx::Fatal("JWT_SECRET is not set: refusing to start without a token signing key");
  }
  // A short HMAC key can be guessed offline from any one token. Deployments keep the key they
  // have (their tokens must stay valid), but hear about it.
  if (config.jwtSecret.size() < kMinJWTSecretBytes) {
    logx::Line("Warning: JWT_SECRET is only {} bytes long; use a random key of at least {} bytes", config.jwtSecret.size(),
                 kMinJWTSecretBytes);
  }

  server::AppOptions appOptions;
  if (auto limits = service::ParseAuthLimits(config.authRateLimit, config.authFailureLimit); limits) {
    appOptions.authLimits = *limits;
  } else {
    logx::Fatal("Invalid setting " + limits.error().Text());
  }
  if (auto proxies = http::ParseTrustedProxies(config.trustedProxies); proxies) {
    appOptions.trustedProxies = *std::move(proxies);
  } else {
    logx::Fatal("Invalid setting TRUSTED_PROXIES: " + proxies.error().Text());
  }
  appOptions.mailer = StartMailer(config);
  appOptions.jwtSecret = config.jwtSecret;
  appOptions.imageFetch = {.allowPrivate = config.imageFetchAllowPrivate};

  appOptions.metricsToken = config.metricsToken;
  if (auto dsn = db::ParseDsn(config.databaseURL); dsn) {
    // The probe must answer within a second; its own connection gives up soon after that, so a
    // hung database does not keep the probe's one ping outstanding for long.
    dsn->connectTimeout = 1;
    dsn->readTimeout = 2;
    dsn->writeTimeout = 2;
    dsn->statementTimeout = std::chrono::milliseconds(0);
    appOptions.readinessDsn = *std::move(dsn);
  }

  for (const auto& warning : config.warnings) logx::Line(warning);
  auto db = db::Database::Open(config.databaseURL, {.statementTimeout = config.dbStatementTimeout});
  if (!db) logx::Fatal("Failed to connect to database:" + db.error().Text());

  auto app = server::BuildApp(*db, appOptions);
  logx::Line("=== Server starting with updated routes ===");
  auto server = std::make_unique<http::Server>(
      *app->pipeline, http::ServerOptions{
                          .port = config.port,
                          .address = config.listenAddress,
                          .maxConnections = config.maxConnections,
                          .headerTimeout = std::chrono::seconds(config.headerTimeoutSeconds),
                          .readTimeout = std::chrono::seconds(config.readTimeoutSeconds),
                          .trustedProxies = appOptions.trustedProxies,
                      });

  if (::pipe(wakePipe) != 0) logx::Fatal("Failed to start server: cannot create wake-up pipe");
  std::optional<Error> listenerError;
  std::atomic<bool> listenerFailed{false};
  std::thread listener([&] {
    logx::Line("Server starting on port {}", config.port);
    auto served = server->ListenAndServe();
    if (!served) {
      logx::Line("Server error: {}", served.error().Text());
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
  logx::Line("Server is running on port {}", config.port);
  logx::Line("Press Ctrl+C to stop the server");

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const char wake = WaitForWake();
  if (wake == kListenerFailed) {
    logx::Line("Server error: {}", listenerError ? listenerError->Text() : std::string("listener stopped"));
  } else {
    logx::Line("Received signal: {}", SignalName(wake));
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
    logx::Line("Error closing database: {}", closed.error().Text());
  }
  return 0;
}
