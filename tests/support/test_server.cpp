/*
 * Starts the application server binary as a child process in a fresh temporary working directory,
 * and drives it over HTTP from tests. Start builds the child's environment from the test's own,
 * overrides the port, database URL and JWT secret, and forks with stdout and stderr redirected to
 * files in that directory. It can then wait for the startup message to appear in those files.
 * Request helpers turn paths into loopback URLs and add JSON and Bearer headers, and Token signs
 * an HS256 JWT with the same secret the server got. Running reaps the child without blocking and
 * caches its exit status, which Stop, WaitExit and the destructor rely on.
 */
#include "support/test_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {
namespace {

// Binds port 0 so the kernel picks a free loopback port, then closes the socket at once so the
// server can bind that port itself.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Base64Url(std::string_view data) {
  // Standard base64 needs 4 output bytes per 3 input bytes, rounded up, plus one for the
  // terminator EVP_EncodeBlock writes. For example, 5 input bytes need 4*2+1 = 9.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (auto& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

}  // namespace

std::string SignToken(const nlohmann::ordered_json& header, const nlohmann::ordered_json& payload,
                      std::string_view secret, std::string_view alg) {
  std::string input = Base64Url(header.dump()) + "." + Base64Url(payload.dump());
  // An unsigned token keeps the trailing dot, with an empty signature part.
  if (alg == "none") return input + ".";
  // Any algorithm name other than HS384 or HS512 is signed with SHA-256.
  const EVP_MD* md = alg == "HS384" ? EVP_sha384() : alg == "HS512" ? EVP_sha512() : EVP_sha256();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  HMAC(md, secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(input.data()),
       input.size(), mac, &macLen);
  return input + "." + Base64Url(std::string_view(reinterpret_cast<char*>(mac), macLen));
}

std::unique_ptr<TestServer> TestServer::Start(Options options) {
  std::unique_ptr<TestServer> server(new TestServer());
  server->options_ = options;
  char tmpl[] = "/tmp/tarnvel-server-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  server->workDir_ = tmpl;
  std::filesystem::create_directories(server->workDir_ + "/uploads");
  if (!options.dotenv.empty()) {
    std::ofstream(server->workDir_ + "/.env") << options.dotenv;
  }
  server->port_ = FreePort();

  std::map<std::string, std::string> env;
  // Copies this process's environment into a map, so the overrides below replace keys instead of
  // adding duplicates.
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["PORT"] = std::to_string(server->port_);
  env["DATABASE_URL"] = options.dsn;
  env["JWT_SECRET"] = options.jwtSecret;
  // Suites log in far more often than a person would; the throttle's own tests turn it back on.
  env["AUTH_RATE_LIMIT"] = "off";
  for (const auto& [key, value] : options.env) {
    // An override equal to this special value removes the variable altogether instead of setting
    // it.
    if (value == "\x01unset") {
      env.erase(key);
    } else {
      env[key] = value;
    }
  }
  // A PORT given in options.env wins over the free port chosen above, so Url() points where the
  // server will actually listen.
  if (auto it = env.find("PORT"); it != env.end() && !it->second.empty()) {
    server->port_ = std::atoi(it->second.c_str());
  }
  std::vector<std::string> entries;
  for (const auto& [key, value] : env) entries.push_back(key + "=" + value);
  // envp points into entries, which stay alive and unchanged until execve runs in the child.
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string out = server->workDir_ + "/server.out";
  std::string err = server->workDir_ + "/server.err";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    // The child exits with 126 when it cannot enter the work directory and 127 when exec fails, so
    // the two cases show apart in the exit status.
    if (::chdir(server->workDir_.c_str()) != 0) ::_exit(126);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(e, 2);
    char* argv[] = {const_cast<char*>(TARNVEL_SERVER_BIN), nullptr};
    ::execve(TARNVEL_SERVER_BIN, argv, envp.data());
    ::_exit(127);
  }
  server->pid_ = pid;
  if (options.waitReady) {
    // Polls both log files for the startup message for up to 60 s. On failure the thrown error
    // carries the server's stderr, and the unique_ptr runs the destructor, which stops the child.
    if (!server->WaitForLog("Server is running on port", 60)) {
      throw std::runtime_error("server did not start:\n" + server->Stderr());
    }
  }
  return server;
}

TestServer::~TestServer() {
  // Sends SIGTERM with 10 s of grace first, then SIGKILL if the child is still running.
  if (Running()) Stop(SIGTERM, 10);
  if (Running()) Stop(SIGKILL, 5);
  std::error_code ec;
  std::filesystem::remove_all(workDir_, ec);
}

std::string TestServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

HttpResponse TestServer::Get(std::string_view path, const Headers& headers) const {
  return HttpRequest("GET", Url(path), {}, headers);
}

HttpResponse TestServer::Request(std::string_view method, std::string_view path, std::string_view body,
                                 const Headers& headers) const {
  return HttpRequest(method, Url(path), body, headers);
}

HttpResponse TestServer::PostJson(std::string_view path, const nlohmann::ordered_json& body,
                                  std::string_view token) const {
  return Send("POST", path, body, token);
}

HttpResponse TestServer::Send(std::string_view method, std::string_view path, const nlohmann::ordered_json& body,
                              std::string_view token) const {
  Headers headers = {{"Content-Type", "application/json"}};
  if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + std::string(token));
  // A null JSON body sends no body at all, rather than the text "null".
  return HttpRequest(method, Url(path), body.is_null() ? std::string() : body.dump(), headers);
}

HttpResponse TestServer::GetAuth(std::string_view path, std::string_view token) const {
  return Get(path, {{"Authorization", "Bearer " + std::string(token)}});
}

std::string TestServer::Token(int64_t userID, std::string_view username, std::string_view role) const {
  // iat is set one second before now and exp one hour after, both in Unix seconds.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  nlohmann::ordered_json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  nlohmann::ordered_json payload = {
      {"user_id", userID}, {"username", username}, {"role", role}, {"exp", now + 3600}, {"iat", now - 1}};
  return SignToken(header, payload, options_.jwtSecret, "HS256");
}

bool TestServer::Running() const {
  // Once an exit status is cached, the child has been reaped, so waitpid must not be called on
  // that pid again.
  if (pid_ <= 0 || exitStatus_ >= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  auto* self = const_cast<TestServer*>(this);
  // The status is the exit code for a normal exit, or 128 plus the signal number otherwise, as a
  // shell reports it; for example, SIGKILL gives 137.
  self->exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int TestServer::WaitExit(int timeoutSeconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (Running()) {
    // -1 means the child was still running at the deadline.
    if (std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exitStatus_;
}

int TestServer::Stop(int signal, int timeoutSeconds) {
  if (Running()) ::kill(pid_, signal);
  return WaitExit(timeoutSeconds);
}

std::string TestServer::Stdout() const { return ReadFile(workDir_ + "/server.out"); }
std::string TestServer::Stderr() const { return ReadFile(workDir_ + "/server.err"); }

bool TestServer::WaitForLog(std::string_view text, int timeoutSeconds) const {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (std::chrono::steady_clock::now() < until) {
    // Both streams are searched, since the message may go to either.
    if (Stderr().find(text) != std::string::npos || Stdout().find(text) != std::string::npos) return true;
    // If the child has exited, the files are checked once more, so a message written just before
    // the exit is not missed.
    if (!Running()) {
      return Stderr().find(text) != std::string::npos || Stdout().find(text) != std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace testing_support
