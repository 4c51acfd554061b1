// The one place that knows the HTTP library: it turns RESTinio requests into the project's own
// Request, runs the database-free steps on the I/O thread, hands matched handlers to the worker
// pool and writes the answer back from there.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <restinio/all.hpp>

#include "http/server.h"
#include "http/url.h"
#include "util/log.h"

namespace http {
namespace {

using Traits = restinio::default_traits_t;
using RestinioServer = restinio::http_server_t<Traits>;
using Clock = std::chrono::steady_clock;

bool ValidPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return std::stoi(port) <= 65535;
}

std::string AccessLogTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y/%m/%d - %H:%M:%S", &tm);
  return buffer;
}

class restinioServer final : public Server {
 public:
  restinioServer(const Pipeline& pipeline, ServerOptions options)
      : pipeline_(pipeline), options_(std::move(options)), workers_(options_.workerThreads) {}

  ~restinioServer() override {
    ioctx_.stop();
    workers_.join();
  }

  Status ListenAndServe() override {
    if (!ValidPort(options_.port)) {
      return Fail("listen tcp: address " + options_.port + ": invalid port");
    }
    try {
      server_ = std::make_unique<RestinioServer>(restinio::external_io_context(ioctx_), Settings(true));
      server_->open_sync();
    } catch (const std::exception&) {
      // No IPv6 on this machine: fall back to IPv4 only.
      try {
        server_ = std::make_unique<RestinioServer>(restinio::external_io_context(ioctx_), Settings(false));
        server_->open_sync();
      } catch (const std::exception& e) {
        server_.reset();
        return Fail(fmt::format("listen tcp :{}: bind: {}", options_.port, e.what()));
      }
    }

    auto guard = asio::make_work_guard(ioctx_);
    std::vector<std::thread> threads;
    for (size_t i = 1; i < options_.ioThreads; ++i) {
      threads.emplace_back([this] { RunIo(); });
    }
    RunIo();
    for (auto& t : threads) t.join();
    return {};
  }

  Status Shutdown(std::chrono::milliseconds deadline) override {
    shuttingDown_ = true;
    if (server_) {
      std::promise<void> closed;
      auto done = closed.get_future();
      server_->close_async([&closed]() noexcept { closed.set_value(); },
                           [&closed](std::exception_ptr) noexcept { closed.set_value(); });
      done.wait_for(deadline);
    }
    const auto until = Clock::now() + deadline;
    bool drained = inflight_.load() == 0;
    while (!drained && Clock::now() < until) {
      std::unique_lock lock(inflightMutex_);
      inflightDone_.wait_for(lock, std::chrono::milliseconds(20));
      drained = inflight_.load() == 0;
    }
    ioctx_.stop();
    if (!drained) return Fail("context deadline exceeded");
    return {};
  }

 private:
  restinio::server_settings_t<Traits> Settings(bool ipv6) {
    restinio::server_settings_t<Traits> settings;
    settings.port(static_cast<std::uint16_t>(std::stoi(options_.port)));
    if (ipv6) {
      settings.protocol(asio::ip::tcp::v6());
      settings.address("::");
      settings.acceptor_options_setter([](auto& options) {
        options.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        options.set_option(asio::ip::v6_only(false));
      });
    } else {
      settings.protocol(asio::ip::tcp::v4());
      settings.address("0.0.0.0");
    }
    settings.incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}.max_body_size(options_.maxBodyBytes));
    // Handlers may wait on a busy database; the library must not give up on them early.
    settings.handle_request_timeout(std::chrono::minutes(5));
    settings.write_http_response_timelimit(std::chrono::minutes(1));
    settings.read_next_http_message_timelimit(std::chrono::minutes(1));
    settings.max_pipelined_requests(16);
    settings.request_handler([this](const restinio::request_handle_t& req) { return Accept(req); });
    return settings;
  }

  void RunIo() {
    while (!ioctx_.stopped()) {
      try {
        ioctx_.run();
      } catch (const std::exception& e) {
        logx::Printf("[Recovery] I/O thread error: {}", e.what());
      }
    }
  }

  restinio::request_handling_status_t Accept(const restinio::request_handle_t& raw) {
    BeginRequest();
    auto start = Clock::now();
    const auto& header = raw->header();

    auto path = UnescapePath(header.path());
    if (!path) {
      auto bad = BadRequest();
      Reply(raw, bad, false, start, "");
      return restinio::request_accepted();
    }

    Pairs headers;
    header.for_each_field([&headers](const auto& field) {
      headers.emplace_back(std::string(field.name()), std::string(field.value()));
    });
    std::string remote;
    try {
      remote = raw->remote_endpoint().address().to_string();
      if (remote.starts_with("::ffff:")) remote.erase(0, 7);
    } catch (const std::exception&) {
    }
    std::string method(header.method().c_str());
    auto req = std::make_shared<Request>(method, std::move(*path), std::string(header.query()), std::move(headers),
                                         std::string(), std::move(remote));
    req->LendBody(raw, raw->body());
    auto res = std::make_shared<Response>();

    const HandlerFunc* handler = nullptr;
    try {
      handler = pipeline_.Front(*req, *res);
    } catch (const std::exception& e) {
      logx::Printf("[Recovery] panic recovered: {}", e.what());
      *res = Response();
      res->SetStatus(500);
    }
    if (!handler) {
      Reply(raw, *res, method == "HEAD", start, req->RemoteAddress(), req.get());
      return restinio::request_accepted();
    }
    asio::post(workers_, [this, raw, req, res, handler, start] {
      Pipeline::RunHandler(*handler, *req, *res);
      Reply(raw, *res, req->Method() == "HEAD", start, req->RemoteAddress(), req.get());
    });
    return restinio::request_accepted();
  }

  static Response BadRequest() {
    Response res;
    res.SetStatus(400);
    res.SetHeader("Content-Type", "text/plain; charset=utf-8");
    res.SetBody("400 Bad Request");
    return res;
  }

  void Reply(const restinio::request_handle_t& raw, Response& res, bool head, Clock::time_point start,
             const std::string& remote, const Request* req = nullptr) {
    const int status = res.Status();
    try {
      auto finish = [this](const asio::error_code&) { EndRequest(); };
      const auto statusLine = restinio::http_status_line_t{restinio::http_status_code_t{static_cast<std::uint16_t>(status)},
                                                           std::string(ReasonPhrase(status))};
      const bool noBody = status == 204 || status == 304 || (status >= 100 && status < 200);
      if (noBody || head) {
        auto out = raw->create_response<restinio::user_controlled_output_t>(statusLine);
        AddHeaders(out, res);
        if (!noBody) out.set_content_length(res.HasFile() ? res.File().length : res.Body().size());
        out.done(finish);
      } else if (res.HasFile()) {
        auto out = raw->create_response(statusLine);
        AddHeaders(out, res);
        out.set_body(restinio::sendfile(res.File().path).offset_and_size(res.File().offset, res.File().length));
        out.done(finish);
      } else {
        auto out = raw->create_response(statusLine);
        AddHeaders(out, res);
        out.set_body(std::move(res.MutableBody()));
        out.done(finish);
      }
    } catch (const std::exception& e) {
      logx::Printf("[Recovery] failed to write response: {}", e.what());
      EndRequest();
    }
    auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    logx::Stdout(fmt::format("[HTTP] {} | {:3d} | {:>10.3f}ms | {:>15} | {:<7} \"{}\"", AccessLogTime(), status, elapsed,
                             remote, req ? req->Method() : std::string("-"), req ? req->Path() : std::string("-")));
  }

  template <typename Builder>
  void AddHeaders(Builder& out, const Response& res) {
    for (const auto& [name, value] : res.Headers()) {
      if (!value.empty()) out.append_header(name, value);
    }
    if (shuttingDown_) out.connection_close();
  }

  static std::string_view ReasonPhrase(int status) {
    switch (status) {
      case 200: return "OK";
      case 204: return "No Content";
      case 206: return "Partial Content";
      case 301: return "Moved Permanently";
      case 304: return "Not Modified";
      case 307: return "Temporary Redirect";
      case 400: return "Bad Request";
      case 401: return "Unauthorized";
      case 403: return "Forbidden";
      case 404: return "Not Found";
      case 412: return "Precondition Failed";
      case 413: return "Request Entity Too Large";
      case 416: return "Requested Range Not Satisfiable";
      case 429: return "Too Many Requests";
      case 500: return "Internal Server Error";
      default: return "Status";
    }
  }

  // Counted without a lock; the condition variable is only touched while shutting down.
  void BeginRequest() { inflight_.fetch_add(1); }
  void EndRequest() {
    if (inflight_.fetch_sub(1) == 1 && shuttingDown_) inflightDone_.notify_all();
  }

  const Pipeline& pipeline_;
  ServerOptions options_;
  asio::io_context ioctx_;
  asio::thread_pool workers_;
  std::unique_ptr<RestinioServer> server_;
  std::atomic<bool> shuttingDown_{false};
  std::mutex inflightMutex_;
  std::condition_variable inflightDone_;
  std::atomic<int> inflight_{0};
};

}  // namespace

std::unique_ptr<Server> NewServer(const Pipeline& pipeline, ServerOptions options) {
  return std::make_unique<restinioServer>(pipeline, std::move(options));
}

}  // namespace http
