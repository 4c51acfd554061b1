/*
 * Runs an SMTP sink as a child Python process that stores each received message as a JSON file in
 * a private temporary directory, and reads those files back for tests. Start creates the
 * directory, forks the script with its stdout on a pipe, and blocks until the script reports its
 * port. Messages lists the directory, and WaitForMessages polls it. The destructor terminates the
 * child and deletes the directory, so stored messages are gone once the object is destroyed.
 */
#include "support/smtp_sink.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

std::unique_ptr<SmtpSink> SmtpSink::Start() {
  std::unique_ptr<SmtpSink> sink(new SmtpSink());
  char tmpl[] = "/tmp/tarnvel-smtp-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  sink->dir_ = tmpl;

  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const std::string script = std::string(TARNVEL_SOURCE_DIR) + "/tests/support/smtp_sink.py";
  pid_t pid = ::fork();
  // The child gets its own process group and writes its stdout into the pipe; exit code 127 marks
  // a failed exec.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const char* argv[] = {TARNVEL_PYTHON3_BIN, script.c_str(), sink->dir_.c_str(), nullptr};
    ::execv(TARNVEL_PYTHON3_BIN, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  sink->pid_ = pid;

  // The first line says where it listens; it comes only once the socket accepts.
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  int port = 0;
  if (std::sscanf(line.c_str(), "port %d", &port) != 1 || port <= 0) {
    throw std::runtime_error("SMTP sink did not start (is python3-aiosmtpd installed?): " + line);
  }
  sink->port_ = port;
  return sink;
}

SmtpSink::~SmtpSink() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string SmtpSink::Url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }

std::vector<nlohmann::json> SmtpSink::Messages() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().string());
  }
  // directory_iterator has no defined order, so paths are sorted to give the oldest-first order
  // the header promises.
  std::sort(names.begin(), names.end());
  std::vector<nlohmann::json> messages;
  for (const auto& name : names) messages.push_back(nlohmann::json::parse(std::ifstream(name)));
  return messages;
}

std::vector<nlohmann::json> SmtpSink::WaitForMessages(size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto messages = Messages();
    // Once the deadline passes it returns whatever is there, even fewer than count, so callers
    // compare the size themselves; between checks it sleeps 20 ms.
    if (messages.size() >= count || std::chrono::steady_clock::now() > deadline) return messages;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace testing_support
