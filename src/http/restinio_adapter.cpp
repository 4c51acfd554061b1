// The one place that knows the HTTP library: it turns RESTinio requests into the project's own
// Request, runs the database-free steps on the I/O thread, hands matched handlers to the worker
// pool and writes the answer back from there.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <restinio/all.hpp>

#include "http/request_id.h"
#include "http/response_helpers.h"
#include "http/server.h"
#include "http/url.h"
#include "middleware/cors.h"
#include "util/log.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// The I/O threads' view of their server, for the parser hooks below: those run inside the HTTP
// library with nothing but the parser at hand, always on an I/O thread of the server that owns
// the connection.
struct ParserPolicy {
  const Router* router = nullptr;
  Clock::duration headerTimeout = std::chrono::seconds(10);
  uint64_t hardLimit = 64ull << 20;
};
thread_local const ParserPolicy* tPolicy = nullptr;

// Marks the parser hooks leave among a request's header fields for the request handler. No client
// can send a field whose name holds a control byte, so these cannot be forged.
constexpr std::string_view kTooLargeField = "\001body-too-large";  // "drain" or "close"
constexpr std::string_view kChunkLimitField = "\001body-limit";
constexpr std::string_view kRequestIdField = "X-Request-Id";

// Only here to select our parser hooks; methods map as usual.
struct Methods : restinio::default_http_methods_t {};

using ParserCtx = restinio::impl::http_parser_ctx_t;
ParserCtx& CtxOf(http_parser* parser) { return *static_cast<ParserCtx*>(parser->data); }

// Until its headers are complete a request has no body, so the body buffer carries the moment its
// first byte arrived.
void MarkRequestStart(ParserCtx& ctx) {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  ctx.m_body.assign(reinterpret_cast<const char*>(&now), sizeof now);
}

bool HeaderTimeUp(const ParserCtx& ctx) {
  if (tPolicy == nullptr || ctx.m_leading_headers_completed || ctx.m_body.size() != sizeof(Clock::rep)) return false;
  Clock::rep start = 0;
  std::memcpy(&start, ctx.m_body.data(), sizeof start);
  return Clock::now() - Clock::time_point(Clock::duration(start)) > tPolicy->headerTimeout;
}

uint64_t BodyLimitFor(int method, std::string_view target) {
  if (tPolicy == nullptr || tPolicy->router == nullptr) return kDefaultBodyLimit;
  target = target.substr(0, target.find('?'));
  auto path = UnescapePath(target);
  if (!path) return kDefaultBodyLimit;
  return tPolicy->router->BodyLimit(http_method_str(static_cast<http_method>(method)), *path);
}

bool ExpectsContinue(const ParserCtx& ctx) {
  auto expect = ctx.m_header.try_get_field(restinio::http_field::expect);
  return expect && restinio::impl::is_equal_caseless(*expect, "100-continue");
}

// Ends the request where the parser stands: the handler answers 413 and closes the connection, as
// what is left of the body is never read.
void EndTooLarge(ParserCtx& ctx) {
  ctx.m_body.clear();
  ctx.m_body.shrink_to_fit();
  ctx.m_header.set_field(std::string(kTooLargeField), "close");
  ctx.m_header.should_keep_alive(false);
}

// The request's route decides how large its body may be, before any of it is buffered. A
// declared length over that limit is read and thrown away so the client still gets its answer on
// a connection it can keep; past the hard limit, or when the client waits for a go-ahead, the
// body is not read at all.
int OnHeadersComplete(http_parser* parser) {
  auto& ctx = CtxOf(parser);
  if (HeaderTimeUp(ctx)) return -1;
  ctx.m_body.clear();
  ctx.m_leading_headers_completed = true;

  const uint64_t limit = BodyLimitFor(parser->method, ctx.m_header.request_target());
  const uint64_t hardLimit = tPolicy ? tPolicy->hardLimit : limit;
  const bool declared = parser->content_length != ULLONG_MAX && parser->content_length > 0;
  if (declared) {
    if (parser->content_length <= limit) {
      try {
        ctx.m_body.reserve(restinio::utils::impl::uint64_to_size_t(parser->content_length));
      } catch (const std::exception&) {
        return -1;
      }
      return 0;
    }
    if (parser->content_length > hardLimit || ExpectsContinue(ctx)) {
      EndTooLarge(ctx);
      return 1;  // no body: the message ends here
    }
    ctx.m_header.set_field(std::string(kTooLargeField), "drain");
    return 0;
  }
  if (parser->flags & F_CHUNKED) ctx.m_header.set_field(std::string(kChunkLimitField), std::to_string(limit));
  return 0;
}

int OnBody(http_parser* parser, const char* at, size_t length) {
  auto& ctx = CtxOf(parser);
  if (ctx.m_header.has_field(kTooLargeField)) return 0;  // being drained
  if (auto limit = ctx.m_header.try_get_field(kChunkLimitField)) {
    if (ctx.m_body.size() + length > std::stoull(std::string(*limit))) {
      EndTooLarge(ctx);
      ctx.m_header.method(Methods::from_nodejs(parser->method));
      ctx.m_message_complete = true;
      http_parser_pause(parser, 1);
      return 0;
    }
  }
  return restinio::impl::restinio_body_cb(parser, at, length);
}

}  // namespace
}  // namespace http

namespace restinio::impl {

template <>
inline http_parser_settings create_parser_settings<http::Methods>() noexcept {
  using http::CtxOf;
  using http::HeaderTimeUp;
  http_parser_settings settings;
  http_parser_settings_init(&settings);
  settings.on_message_begin = [](http_parser* parser) -> int {
    http::MarkRequestStart(CtxOf(parser));
    return 0;
  };
  settings.on_url = [](http_parser* parser, const char* at, size_t length) -> int {
    return HeaderTimeUp(CtxOf(parser)) ? -1 : restinio_url_cb(parser, at, length);
  };
  settings.on_header_field = [](http_parser* parser, const char* at, size_t length) -> int {
    return HeaderTimeUp(CtxOf(parser)) ? -1 : restinio_header_field_cb(parser, at, length);
  };
  settings.on_header_value = [](http_parser* parser, const char* at, size_t length) -> int {
    return HeaderTimeUp(CtxOf(parser)) ? -1 : restinio_header_value_cb(parser, at, length);
  };
  settings.on_headers_complete = [](http_parser* parser) -> int { return http::OnHeadersComplete(parser); };
  settings.on_body = [](http_parser* parser, const char* at, size_t length) -> int {
    return http::OnBody(parser, at, length);
  };
  settings.on_chunk_header = [](http_parser* parser) -> int { return restinio_chunk_header_cb(parser); };
  settings.on_chunk_complete = [](http_parser* parser) -> int { return restinio_chunk_complete_cb(parser); };
  settings.on_message_complete = [](http_parser* parser) -> int {
    return restinio_message_complete_cb<http::Methods>(parser);
  };
  return settings;
}

}  // namespace restinio::impl

namespace http {
namespace {

class ConnectionGate;

// The connection cap is one number for the whole server, shared by the listeners of all I/O
// threads. A connection counts from the moment a listener reserves a place for it, before its
// accept is started, so several listeners accepting at once can never take more than the cap
// between them; a listener that found no place waits here until one frees.
struct ConnectionBudget {
  std::mutex mu;
  size_t open = 0;
  size_t reserved = 0;  // accepts started, their connections not yet counted as open
  size_t max = 0;
  std::vector<ConnectionGate*> waiting;
};

// Set while a listener is being built, so that its gate can be found afterwards and share the
// server's budget.
thread_local ConnectionGate** tGateSlot = nullptr;
thread_local ConnectionBudget* tBudget = nullptr;

// Keeps one listener within the server's connection cap; and, unlike the library's own limiter,
// notices when an accept failed.
//
// A listener never keeps an accept outstanding in advance: each listener has its own queue of new
// connections (the kernel spreads them over the listeners), so a place held by an idle listener
// would leave a connection queued at another one unserved while the server is under its cap.
// Instead the gate waits until its listening socket has a connection, then reserves a place and
// accepts it; at the cap the connection stays in the kernel's queue, unread, until any
// connection of the server closes.
//
// The library drops a failed accept (out of file descriptors, say) without starting another,
// after which the listener would never accept again; Watch() starts a new one when the listening
// socket has a connection waiting and none was taken.
class ConnectionGate {
 public:
  using Acceptor = restinio::connection_count_limits::impl::acceptor_callback_iface_t;

  ConnectionGate(restinio::not_null_pointer_t<Acceptor> acceptor,
                 restinio::connection_count_limits::max_parallel_connections_t max,
                 restinio::connection_count_limits::max_active_accepts_t)
      : acceptor_(acceptor), budget_(tBudget ? *tBudget : own_) {
    if (!tBudget) own_.max = max.value();
    if (tGateSlot) *tGateSlot = this;
  }
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // The listening socket, once bound; before its first accept.
  void Listen(asio::ip::tcp::acceptor& listener) noexcept { listener_ = &listener; }

  // On the gate's own thread, when an accept gave a connection: its place becomes an open one.
  void increment_parallel_connections() noexcept {
    std::lock_guard lock(budget_.mu);
    if (reserved_) {
      reserved_ = false;
      --budget_.reserved;
    }
    accepting_ = false;
    ++budget_.open;
    ++accepted_;
  }

  // On any thread: a worker may drop a connection's last reference.
  void decrement_parallel_connections() noexcept {
    std::vector<ConnectionGate*> resume;
    {
      std::lock_guard lock(budget_.mu);
      --budget_.open;
      TakeWaitingLocked(resume);
    }
    Resume(resume);
  }

  // On the gate's own thread, at start and after each accept. One accept at a time (the server
  // asks for one socket slot), so the slot index is always 0.
  void accept_next(std::size_t) noexcept {
    std::vector<ConnectionGate*> resume;
    {
      std::lock_guard lock(budget_.mu);
      // A place still held here was reserved for an accept that gave no connection.
      if (reserved_) {
        reserved_ = false;
        --budget_.reserved;
        TakeWaitingLocked(resume);
      }
      accepting_ = false;
    }
    Resume(resume);
    if (waitPending_) return;
    if (listener_ == nullptr) {
      OnConnectionWaiting();
      return;
    }
    // Completes on this gate's thread; with an error once the listener is closed.
    waitPending_ = true;
    listener_->async_wait(asio::socket_base::wait_read, [this](const asio::error_code& ec) {
      waitPending_ = false;
      if (!ec) OnConnectionWaiting();
    });
  }

  // Called every half second on the gate's own thread. An accept still outstanding while a
  // connection has been waiting on the listening socket through two checks, with nothing taken in
  // between, has failed; a new one is started. While descriptors stay exhausted this retries
  // once a second, never in a loop.
  void Watch() noexcept {
    bool restart = false;
    bool atCap = false;
    size_t open = 0;
    {
      std::lock_guard lock(budget_.mu);
      open = budget_.open;
      atCap = waiting_;
      const bool progressed = accepted_ != seenAccepted_;
      seenAccepted_ = accepted_;
      if (!accepting_ || progressed || !Readable()) {
        suspect_ = false;
      } else if (!suspect_) {
        suspect_ = true;
      } else {
        suspect_ = false;
        restart = true;
      }
    }
    const auto now = Clock::now();
    if (restart) {
      if (now - lastStallLog_ > std::chrono::seconds(10)) {
        lastStallLog_ = now;
        logx::Line("[Server] accepting stalled with {} connections open (out of file descriptors?); retrying", open);
      }
      acceptor_->schedule_next_accept_attempt(0);
    }
    if (atCap && now - lastCapLog_ > std::chrono::seconds(10)) {
      lastCapLog_ = now;
      logx::Line("[Server] connection limit reached: {} open; new connections wait", open);
    }
  }

 private:
  // A connection is queued on this listener: take it if the server has a place for it.
  void OnConnectionWaiting() noexcept {
    {
      std::lock_guard lock(budget_.mu);
      if (accepting_) return;  // taken by the accept already outstanding
      if (budget_.open + budget_.reserved >= budget_.max) {
        if (!waiting_) budget_.waiting.push_back(this);
        waiting_ = true;
        return;
      }
      ++budget_.reserved;
      reserved_ = true;
      accepting_ = true;
    }
    acceptor_->call_accept_now(0);
  }

  // Every listener waiting for a place looks again once one frees; those that find none wait
  // again. Each looks on its own thread.
  void TakeWaitingLocked(std::vector<ConnectionGate*>& resume) {
    if (budget_.waiting.empty() || budget_.open + budget_.reserved >= budget_.max) return;
    resume.swap(budget_.waiting);
    for (auto* gate : resume) gate->waiting_ = false;
  }

  static void Resume(const std::vector<ConnectionGate*>& gates) {
    for (auto* gate : gates) gate->acceptor_->schedule_next_accept_attempt(0);
  }

  bool Readable() const {
    if (listener_ == nullptr || !listener_->is_open()) return false;
    pollfd p{listener_->native_handle(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  }

  restinio::not_null_pointer_t<Acceptor> acceptor_;
  ConnectionBudget own_;  // a gate built outside a server's listen (none today) keeps its own
  ConnectionBudget& budget_;
  asio::ip::tcp::acceptor* listener_ = nullptr;
  // Guarded by the budget's mutex.
  uint64_t accepted_ = 0;
  uint64_t seenAccepted_ = 0;
  bool reserved_ = false;
  bool accepting_ = false;
  bool waiting_ = false;
  bool suspect_ = false;
  // Only the gate's own I/O thread touches these.
  bool waitPending_ = false;
  Clock::time_point lastStallLog_{};
  Clock::time_point lastCapLog_{};
};

// Each I/O thread runs a listener of its own with its own connections, so the library needs no
// strand: answers written from a worker are posted to the connection's thread.
struct Traits : restinio::single_thread_traits_t<restinio::asio_timer_manager_t, restinio::null_logger_t> {
  using http_methods_mapper_t = Methods;
  static constexpr bool use_connection_count_limiter = true;
};

}  // namespace
}  // namespace http

template <>
struct restinio::connection_count_limit_types<http::Traits> {
  using limiter_t = http::ConnectionGate;
  using lifetime_monitor_t = restinio::connection_count_limits::connection_lifetime_monitor_t<limiter_t>;
};

namespace http {
namespace {

using RestinioServer = restinio::http_server_t<Traits>;

// Files up to this size go out in the same write as their headers.
constexpr uint64_t kInlineFileBytes = 64u << 10;
// Descriptors kept for everything that is not a client connection: the database pool, files
// being served, outgoing fetches, logs.
constexpr rlim_t kReservedDescriptors = 256;

// Raises the open-file limit to fit the connection cap, as far as the hard limit allows, and
// lowers the cap when it still does not fit.
size_t FitConnectionCap(size_t wanted) {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return wanted;
  const rlim_t need = static_cast<rlim_t>(wanted) + kReservedDescriptors;
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < need) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max == RLIM_INFINITY ? need : std::min(need, rl.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= need) return wanted;
  const size_t fits = rl.rlim_cur > 2 * kReservedDescriptors ? static_cast<size_t>(rl.rlim_cur - kReservedDescriptors)
                                                             : static_cast<size_t>(rl.rlim_cur / 2);
  logx::Line("[Server] MAX_CONNECTIONS {} does not fit the open-file limit {}: serving at most {} connections",
               wanted, static_cast<uint64_t>(rl.rlim_cur), fits);
  return fits;
}

// Every answer's headers pass through here, so a plain scan: find_first_of would search the
// three-byte set once per character.
bool HasLineBreakOrNul(std::string_view text) {
  bool found = false;
  for (char c : text) found |= (c == '\r') | (c == '\n') | (c == '\0');
  return found;
}

bool ValidPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return std::stoi(port) <= 65535;
}

// The text, padded with spaces to the width: on the left when right-aligned. Only for the access
// line's ASCII fields (status, duration, address, method), where a byte is a column.
void AppendPadded(std::string& out, std::string_view text, size_t width, bool rightAligned) {
  const size_t pad = text.size() < width ? width - text.size() : 0;
  if (rightAligned) out.append(pad, ' ');
  out.append(text);
  if (!rightAligned) out.append(pad, ' ');
}

// The access line's local time, formatted once a second per thread rather than per request.
std::string_view AccessLogTime() {
  thread_local std::time_t shown = -1;
  thread_local char buffer[32];
  thread_local size_t length = 0;
  const std::time_t now = std::time(nullptr);
  if (now != shown) {
    std::tm tm{};
    localtime_r(&now, &tm);
    length = std::strftime(buffer, sizeof buffer, "%Y/%m/%d - %H:%M:%S", &tm);
    shown = now;
  }
  return {buffer, length};
}

// The peer's address as the logs show it: an IPv4 peer of the dual-stack socket without its
// "::ffff:" prefix. A connection's requests all come from one peer and each I/O thread serves
// its own connections, so the text of the last peer seen on the thread is kept for the next.
std::string PeerText(const asio::ip::address& address) {
  thread_local asio::ip::address last;
  thread_local std::string text;
  if (text.empty() || address != last) {
    text = address.to_string();
    if (text.starts_with("::ffff:")) text.erase(0, 7);
    last = address;
  }
  return text;
}

}  // namespace

class Server::Impl final {
 public:
  Impl(const Pipeline& pipeline, ServerOptions options)
      : pipeline_(pipeline),
        options_(std::move(options)),
        workers_(options_.workerThreads),
        metrics_(pipeline.Metrics()) {
    policy_.router = &pipeline_.Routes();
    policy_.headerTimeout = options_.headerTimeout;
    policy_.hardLimit = options_.maxBodyBytes;
    const size_t lanes = std::max<size_t>(1, options_.ioThreads);
    for (size_t i = 0; i < lanes; ++i) lanes_.push_back(std::make_unique<Lane>());
  }

  ~Impl() {
    for (auto& lane : lanes_) lane->ioctx.stop();
    workers_.join();
    probes_.join();
  }

  Status ListenAndServe() {
    if (!ValidPort(options_.port)) {
      return Fail("listen tcp: address " + options_.port + ": invalid port");
    }
    std::optional<bool> pinned;  // an address of its own: its family, and no fallback
    if (!options_.address.empty()) {
      asio::error_code invalid;
      auto address = asio::ip::make_address(options_.address, invalid);
      if (invalid) return Fail("listen tcp: address " + options_.address + ": invalid IP address");
      pinned = address.is_v6();
    }
    budget_.max = FitConnectionCap(options_.maxConnections);
    const auto bindFailure = [this](const std::string& why) {
      CloseLanes();
      if (!options_.address.empty()) return Fail(fmt::format("listen tcp {}:{}: bind: {}", options_.address, options_.port, why));
      return Fail(fmt::format("listen tcp :{}: bind: {}", options_.port, why));
    };

    port_ = static_cast<uint16_t>(std::stoi(options_.port));
    // The first listener settles the family (IPv6 with IPv4 mapped unless the machine has no IPv6)
    // and, for port 0, the port; the others join it.
    bool ipv6 = pinned.value_or(true);
    if (auto busy = PortTaken(ipv6)) return bindFailure(*busy);
    auto failed = OpenLane(*lanes_[0], ipv6);
    if (failed && !pinned) {
      ipv6 = false;
      if (auto busy = PortTaken(ipv6)) return bindFailure(*busy);
      failed = OpenLane(*lanes_[0], ipv6);
    }
    if (failed) return bindFailure(*failed);
    for (size_t i = 1; i < lanes_.size(); ++i) {
      if (auto joinFailed = OpenLane(*lanes_[i], ipv6)) return bindFailure(*joinFailed);
    }

    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (auto& lane : lanes_) {
      guards.push_back(asio::make_work_guard(lane->ioctx));
      ScheduleWatch(*lane);
    }
    std::vector<std::thread> threads;
    for (size_t i = 1; i < lanes_.size(); ++i) {
      threads.emplace_back([this, i] { RunIo(*lanes_[i]); });
    }
    RunIo(*lanes_[0]);
    for (auto& t : threads) t.join();
    return {};
  }

  Status Shutdown(std::chrono::milliseconds deadline) {
    shuttingDown_ = true;
    const auto until = Clock::now() + deadline;
    std::vector<std::shared_ptr<std::promise<void>>> closing;
    for (auto& lane : lanes_) {
      asio::post(lane->ioctx, [&lane = *lane] { lane.watchdog.cancel(); });
      if (!lane->server) continue;
      auto closed = std::make_shared<std::promise<void>>();
      lane->server->close_async([closed]() noexcept { closed->set_value(); },
                                [closed](std::exception_ptr) noexcept { closed->set_value(); });
      closing.push_back(std::move(closed));
    }
    for (auto& closed : closing) closed->get_future().wait_until(until);
    bool drained = inflight_.load() == 0;
    while (!drained && Clock::now() < until) {
      std::unique_lock lock(inflightMutex_);
      inflightDone_.wait_for(lock, std::chrono::milliseconds(20));
      drained = inflight_.load() == 0;
    }
    for (auto& lane : lanes_) lane->ioctx.stop();
    if (!drained) return Fail("context deadline exceeded");
    return {};
  }

 private:
  // One I/O thread: its listener on the shared port (the kernel spreads new connections over
  // the listeners), its connections and its watchdog.
  struct Lane {
    asio::io_context ioctx{1};
    asio::steady_timer watchdog{ioctx};
    ConnectionGate* gate = nullptr;
    std::unique_ptr<RestinioServer> server;
  };

  // The listeners share their port through SO_REUSEPORT, which would also let a second server
  // started on the same port by mistake share it silently. So the port is first bound once
  // without sharing: anything listening there makes that fail, as a plain bind would.
  std::optional<std::string> PortTaken(bool ipv6) {
    if (lanes_.size() < 2 || port_ == 0) return std::nullopt;
    asio::io_context scratch;
    asio::ip::tcp::acceptor probe(scratch);
    asio::error_code ec;
    asio::ip::address address = ipv6 ? asio::ip::address(asio::ip::address_v6::any())
                                     : asio::ip::address(asio::ip::address_v4::any());
    if (!options_.address.empty()) address = asio::ip::make_address(options_.address, ec);
    probe.open(ipv6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), ec);
    if (ec) return std::nullopt;  // the listener's own open reports it
    probe.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (ipv6 && options_.address.empty()) probe.set_option(asio::ip::v6_only(false), ec);
    probe.bind({address, port_}, ec);
    if (ec == asio::error::address_in_use) return ec.message();
    return std::nullopt;
  }

  std::optional<std::string> OpenLane(Lane& lane, bool ipv6) {
    tGateSlot = &lane.gate;
    tBudget = &budget_;
    std::optional<std::string> failure;
    try {
      lane.server = std::make_unique<RestinioServer>(restinio::external_io_context(lane.ioctx), Settings(lane, ipv6));
      lane.server->open_sync();
    } catch (const std::exception& e) {
      lane.server.reset();
      lane.gate = nullptr;
      failure = e.what();
    }
    tGateSlot = nullptr;
    tBudget = nullptr;
    return failure;
  }

  void CloseLanes() {
    for (auto& lane : lanes_) {
      if (!lane->server) continue;
      try {
        lane->server->close_sync();
      } catch (const std::exception&) {
      }
      lane->server.reset();
      lane->gate = nullptr;
    }
  }

  restinio::server_settings_t<Traits> Settings(Lane& lane, bool ipv6) {
    restinio::server_settings_t<Traits> settings;
    settings.port(port_);
    if (!options_.address.empty()) {
      settings.protocol(ipv6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4());
      settings.address(options_.address);
    } else if (ipv6) {
      settings.protocol(asio::ip::tcp::v6());
      settings.address("::");
    } else {
      settings.protocol(asio::ip::tcp::v4());
      settings.address("0.0.0.0");
    }
    const bool anyV6 = ipv6 && options_.address.empty();
    settings.acceptor_options_setter([anyV6](auto& options) {
      options.set_option(asio::ip::tcp::acceptor::reuse_address(true));
      options.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true));
      if (anyV6) options.set_option(asio::ip::v6_only(false));
    });
    settings.acceptor_post_bind_hook([this, &lane](asio::ip::tcp::acceptor& acceptor) {
      if (lane.gate) lane.gate->Listen(acceptor);
      asio::error_code ec;
      const auto local = acceptor.local_endpoint(ec);
      if (!ec) port_ = local.port();
    });
    // Answers go out as soon as they are written: without this a file sent after its headers
    // waits for the client's delayed acknowledgement, some 40 ms.
    settings.socket_options_setter([](restinio::socket_options_t& socket) {
      asio::error_code ignored;
      socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    });
    // Route limits are applied by the parser hooks; this stays as the ceiling for them all.
    settings.incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}.max_body_size(options_.maxBodyBytes));
    settings.max_parallel_connections(budget_.max);
    settings.concurrent_accepts_count(1);
    // Handlers may wait on a busy database; the library must not give up on them early.
    settings.handle_request_timeout(std::chrono::minutes(5));
    settings.write_http_response_timelimit(std::chrono::minutes(1));
    // From the end of an answer (or the accept) to the end of the next request: the idle limit of
    // a kept-alive connection and the limit for a whole request. Headers have their own, shorter
    // limit, checked by the parser hooks.
    settings.read_next_http_message_timelimit(options_.readTimeout);
    settings.max_pipelined_requests(16);
    settings.request_handler([this](const restinio::request_handle_t& req) { return Accept(req); });
    return settings;
  }

  void RunIo(Lane& lane) {
    tPolicy = &policy_;
    while (!lane.ioctx.stopped()) {
      try {
        lane.ioctx.run();
      } catch (const std::exception& e) {
        logx::Line("[Recovery] I/O thread error: {}", e.what());
      }
    }
  }

  void ScheduleWatch(Lane& lane) {
    lane.watchdog.expires_after(std::chrono::milliseconds(500));
    lane.watchdog.async_wait([this, &lane](const asio::error_code& ec) {
      if (ec || shuttingDown_) return;
      if (lane.gate) lane.gate->Watch();
      ScheduleWatch(lane);
    });
  }

  restinio::request_handling_status_t Accept(const restinio::request_handle_t& raw) {
    BeginRequest();
    auto start = Clock::now();
    const auto& header = raw->header();

    std::string remote;
    try {
      remote = PeerText(raw->remote_endpoint().address());
    } catch (const std::exception&) {
    }
    const std::string* givenId = header.try_get_field(kRequestIdField);
    const RequestId id =
        MakeRequestId(remote, givenId ? std::string_view(*givenId) : std::string_view(), options_.trustedProxies);

    auto path = UnescapePath(header.path());
    if (!path) {
      auto bad = BadRequest();
      // A body left unread would be taken for the next request.
      Reply(raw, bad, false, start, remote, id, nullptr, header.get_field_or(kTooLargeField, "") == "close");
      return restinio::request_accepted();
    }

    std::string_view tooLarge;
    Pairs headers;
    headers.reserve(header.fields_count());
    header.for_each_field([&headers, &tooLarge](const auto& field) {
      if (field.name().starts_with('\001')) {
        if (field.name() == kTooLargeField) tooLarge = field.value();
        return;
      }
      headers.emplace_back(std::string(field.name()), std::string(field.value()));
    });
    std::string method(header.method().c_str());
    logx::RequestScope scope(id.View(), method);
    auto req = std::make_shared<Request>(method, std::move(*path), std::string(header.query()), std::move(headers),
                                         std::string(), remote);
    req->SetId(id);
    req->LendBody(raw, raw->body());
    auto res = std::make_shared<Response>();

    if (!tooLarge.empty()) {
      // Nothing of the body was kept; the handler never runs.
      middleware::CORS(*req, *res);
      Error(*res, 413, "request body too large");
      Reply(raw, *res, false, start, req->RemoteAddress(), id, req.get(), tooLarge == "close");
      return restinio::request_accepted();
    }

    const HandlerFunc* handler = nullptr;
    try {
      handler = pipeline_.Front(*req, *res);
    } catch (const std::exception& e) {
      logx::Line("[Recovery] panic recovered: {}", e.what());
      *res = Response();
      res->SetStatus(500);
    }
    if (metrics_) scope.SetRoute(metrics_->Pattern(req->RouteId()));
    if (!handler) {
      Reply(raw, *res, method == "HEAD", start, req->RemoteAddress(), id, req.get());
      return restinio::request_accepted();
    }
    if (req->RunsOn() == Runs::Inline) {
      Pipeline::RunHandler(*handler, *req, *res);
      Reply(raw, *res, method == "HEAD", start, req->RemoteAddress(), id, req.get());
      return restinio::request_accepted();
    }
    auto run = [this, raw, req, res, handler, start] {
      logx::RequestScope scope(req->Id().View(), req->Method());
      if (metrics_) scope.SetRoute(metrics_->Pattern(req->RouteId()));
      Pipeline::RunHandler(*handler, *req, *res);
      if (res->Status() == 429) {
        HoldThenReply(raw, req, res, start);
        return;
      }
      Reply(raw, *res, req->Method() == "HEAD", start, req->RemoteAddress(), req->Id(), req.get());
    };
    if (req->RunsOn() == Runs::Probe) {
      asio::post(probes_, std::move(run));
    } else {
      asio::post(workers_, std::move(run));
    }
    return restinio::request_accepted();
  }

  // A throttled answer waits a moment on a timer before it is written, holding no worker. A client
  // that ignores Retry-After and asks again at once (a guessing script, a flood) then gets a few
  // answers a second per connection instead of thousands, which would cost the server and the
  // machine more than the work they were refused.
  static constexpr auto kThrottledHold = std::chrono::milliseconds(500);

  void HoldThenReply(const restinio::request_handle_t& raw, const std::shared_ptr<Request>& req,
                     const std::shared_ptr<Response>& res, Clock::time_point start) {
    auto timer = std::make_shared<asio::steady_timer>(lanes_[0]->ioctx, shuttingDown_ ? Clock::duration::zero() : kThrottledHold);
    timer->async_wait([this, timer, raw, req, res, start](const asio::error_code&) {
      logx::RequestScope scope(req->Id().View(), req->Method());
      if (metrics_) scope.SetRoute(metrics_->Pattern(req->RouteId()));
      Reply(raw, *res, req->Method() == "HEAD", start, req->RemoteAddress(), req->Id(), req.get());
    });
  }

  static Response BadRequest() {
    Response res;
    res.SetStatus(400);
    res.SetHeader("Content-Type", "text/plain; charset=utf-8");
    res.SetBody("400 Bad Request");
    return res;
  }

  void Reply(const restinio::request_handle_t& raw, Response& res, bool head, Clock::time_point start,
             const std::string& remote, const RequestId& id, const Request* req = nullptr,
             bool closeConnection = false) {
    const int status = res.Status();
    try {
      auto finish = [this](const asio::error_code&) { EndRequest(); };
      const auto statusLine = restinio::http_status_line_t{restinio::http_status_code_t{static_cast<std::uint16_t>(status)},
                                                           std::string(ReasonPhrase(status))};
      const bool noBody = status == 204 || status == 304 || (status >= 100 && status < 200);
      if (noBody || head) {
        auto out = raw->create_response<restinio::user_controlled_output_t>(statusLine);
        AddHeaders(out, res, id, closeConnection);
        if (!noBody) out.set_content_length(res.HasFile() ? res.File().length : res.Body().size());
        out.done(finish);
      } else if (res.HasFile()) {
        auto out = raw->create_response(statusLine);
        AddHeaders(out, res, id, closeConnection);
        const auto& file = res.File();
        std::string small;
        if (file.length <= kInlineFileBytes && ReadRange(file.file->Fd(), file.offset, file.length, small)) {
          out.set_body(std::move(small));
        } else {
          out.set_body(SendFile(*file.file, file.offset, file.length));
        }
        out.done(finish);
      } else {
        auto out = raw->create_response(statusLine);
        AddHeaders(out, res, id, closeConnection);
        out.set_body(std::move(res.MutableBody()));
        out.done(finish);
      }
    } catch (const std::exception& e) {
      logx::Line("[Recovery] failed to write response: {}", e.what());
      EndRequest();
    }
    const auto took = Clock::now() - start;
    const int route = req ? req->RouteId() : kNoRoute;
    if (metrics_) metrics_->Record(route, status, took);
    auto elapsed = std::chrono::duration<double, std::milli>(took).count();
    if (logx::CurrentFormat() == logx::Format::Json) {
      // Behind a proxy the client is the one it names; the text line keeps the socket's peer.
      const std::string client =
          req && !options_.trustedProxies.empty() ? ClientAddress(*req, options_.trustedProxies) : remote;
      logx::AccessJson({.requestId = id.View(),
                        .method = req ? std::string_view(req->Method()) : std::string_view("-"),
                        .route = metrics_ ? metrics_->Pattern(route) : std::string_view(),
                        .path = req ? std::string_view(req->Path()) : std::string_view("-"),
                        .status = status,
                        .durationMs = elapsed,
                        .client = client});
      return;
    }
    if (!logx::Enabled(logx::Level::Info)) return;
    // "[HTTP] <time> | <status:3> | <ms:>10.3>ms | <client:>15> | <method:<7> "<path>"", built by
    // hand: a general formatter's width handling cost more than the rest of the line.
    thread_local std::string line;
    line.clear();
    const std::string_view method = req ? std::string_view(req->Method()) : std::string_view("-");
    const std::string_view path = req ? std::string_view(req->Path()) : std::string_view("-");
    char number[32];
    line.append("[HTTP] ").append(AccessLogTime()).append(" | ");
    AppendPadded(line, std::string_view(number, std::to_chars(number, number + sizeof number, status).ptr - number), 3, true);
    line.append(" | ");
    const auto ms = std::to_chars(number, number + sizeof number, elapsed, std::chars_format::fixed, 3);
    AppendPadded(line, std::string_view(number, ms.ptr - number), 10, true);
    line.append("ms | ");
    AppendPadded(line, remote, 15, true);
    line.append(" | ");
    AppendPadded(line, method, 7, false);
    line.append(" \"").append(path).append("\"");
    logx::Stdout(line);
  }

  // The response's headers are moved into the answer: nothing reads them after it is written.
  template <typename Builder>
  void AddHeaders(Builder& out, Response& res, const RequestId& id, bool closeConnection) {
    for (auto& [name, value] : res.MutableHeaders()) {
      if (value.empty()) continue;
      // A line break would end the header early and let the rest pass for headers of its own.
      if (HasLineBreakOrNul(name) || HasLineBreakOrNul(value)) {
        logx::Line("[Security] header {} dropped: it holds CR, LF or NUL", name);
        continue;
      }
      out.append_header(std::move(name), std::move(value));
    }
    out.append_header("X-Request-Id", std::string(id.View()));
    if (shuttingDown_ || closeConnection) out.connection_close();
  }

  // The library's sendfile closes the descriptor it is given, and the answer may outlive the
  // step's handle: it gets a copy of its own.
  static restinio::sendfile_t SendFile(const Response::OpenFile& file, uint64_t offset, uint64_t length) {
    const int fd = ::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "dup");
    restinio::file_descriptor_holder_t holder{fd};
    auto meta = restinio::get_file_meta<restinio::file_meta_t>(holder.fd());
    return restinio::sendfile(std::move(holder), meta).offset_and_size(offset, length);
  }

  static bool ReadRange(int fd, uint64_t offset, uint64_t length, std::string& out) {
    out.resize(static_cast<size_t>(length));
    size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done == out.size();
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
      case 503: return "Service Unavailable";
      default: return "Status";
    }
  }

  // Counted without a lock; the condition variable is only touched while shutting down.
  void BeginRequest() {
    inflight_.fetch_add(1);
    if (metrics_) metrics_->Begin();
  }
  void EndRequest() {
    if (metrics_) metrics_->End();
    if (inflight_.fetch_sub(1) == 1 && shuttingDown_) inflightDone_.notify_all();
  }

  const Pipeline& pipeline_;
  ServerOptions options_;
  ParserPolicy policy_;
  asio::thread_pool workers_;
  // The readiness probe's own executor: a probe never queues behind catalogue work.
  asio::thread_pool probes_{2};
  RequestMetrics* const metrics_;
  // Declared before the lanes: their gates point into it.
  ConnectionBudget budget_;
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<bool> shuttingDown_{false};
  std::mutex inflightMutex_;
  std::condition_variable inflightDone_;
  std::atomic<int> inflight_{0};
};

Server::Server(const Pipeline& pipeline, ServerOptions options)
    : impl_(std::make_unique<Impl>(pipeline, std::move(options))) {}

Server::~Server() = default;

Status Server::ListenAndServe() { return impl_->ListenAndServe(); }

Status Server::Shutdown(std::chrono::milliseconds deadline) { return impl_->Shutdown(deadline); }

}  // namespace http
