#include "util/http_fetch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

namespace httpfetch {
namespace {

// What an address may be reached as: always, only where private destinations are allowed, never.
enum class Reach { Public, Private, Never };

struct Net4 {
  uint32_t prefix;
  int bits;
};

bool In(uint32_t address, Net4 net) { return (address >> (32 - net.bits)) == (net.prefix >> (32 - net.bits)); }

// Loopback, the private ranges and the shared (carrier-grade NAT) range.
constexpr std::array<Net4, 5> kPrivate4 = {{
    {0x7f000000, 8}, {0x0a000000, 8}, {0xac100000, 12}, {0xc0a80000, 16}, {0x64400000, 10},
}};
// "This network", link-local (cloud metadata lives there), protocol assignments, documentation,
// the 6to4 relay, benchmarking, multicast and the reserved block up to broadcast.
constexpr std::array<Net4, 10> kNever4 = {{
    {0x00000000, 8}, {0xa9fe0000, 16}, {0xc0000000, 24}, {0xc0000200, 24}, {0xc0586300, 24},
    {0xc6120000, 15}, {0xc6336400, 24}, {0xcb007100, 24}, {0xe0000000, 4}, {0xf0000000, 4},
}};

Reach Classify4(uint32_t address) {
  for (auto net : kPrivate4) {
    if (In(address, net)) return Reach::Private;
  }
  for (auto net : kNever4) {
    if (In(address, net)) return Reach::Never;
  }
  return Reach::Public;
}

// Only global unicast (2000::/3) is public, less the blocks that carry or stand for other
// addresses (Teredo and the protocol block 2001::/23, 6to4, documentation). Loopback and
// unique-local count as private; IPv4-mapped addresses as private at best, whatever they map
// to; everything else (unspecified, IPv4-compatible, NAT64, link-local, site-local, multicast)
// is never reached.
Reach Classify6(const std::array<uint8_t, 16>& a) {
  bool zeroHead = std::all_of(a.begin(), a.begin() + 10, [](uint8_t b) { return b == 0; });
  if (zeroHead && a[10] == 0xff && a[11] == 0xff) {
    uint32_t v4 = (uint32_t{a[12]} << 24) | (uint32_t{a[13]} << 16) | (uint32_t{a[14]} << 8) | a[15];
    return Classify4(v4) == Reach::Private ? Reach::Private : Reach::Never;
  }
  bool loopback = std::all_of(a.begin(), a.begin() + 15, [](uint8_t b) { return b == 0; }) && a[15] == 1;
  if (loopback) return Reach::Private;
  if ((a[0] & 0xfe) == 0xfc) return Reach::Private;
  if ((a[0] & 0xe0) != 0x20) return Reach::Never;
  if (a[0] == 0x20 && a[1] == 0x01 && (a[2] & 0xfe) == 0x00) return Reach::Never;                // 2001::/23
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8) return Reach::Never;        // 2001:db8::/32
  if (a[0] == 0x20 && a[1] == 0x02) return Reach::Never;                                         // 2002::/16
  if (a[0] == 0x3f && a[1] == 0xff && (a[2] & 0xf0) == 0x00) return Reach::Never;               // 3fff::/20
  return Reach::Public;
}

bool Allowed(Reach reach, bool loopback, int port, const Destinations& d) {
  if (loopback && d.testPublicPort != 0 && port == d.testPublicPort) return true;
  return reach == Reach::Public || (reach == Reach::Private && d.allowPrivate);
}

bool Allowed4(const in_addr& address, int port, const Destinations& d) {
  uint32_t v4 = ntohl(address.s_addr);
  return Allowed(Classify4(v4), (v4 >> 24) == 127, port, d);
}

bool Allowed6(const in6_addr& address, int port, const Destinations& d) {
  std::array<uint8_t, 16> a{};
  std::memcpy(a.data(), &address, a.size());
  bool loopback = std::all_of(a.begin(), a.begin() + 15, [](uint8_t b) { return b == 0; }) && a[15] == 1;
  return Allowed(Classify6(a), loopback, port, d);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// libcurl follows every 3xx answer that names a Location.
bool IsFollowedRedirect(long status) { return status >= 300 && status < 400; }

// State of one transfer, shared with the callbacks.
struct Transfer {
  CURL* curl = nullptr;
  const Options* options = nullptr;
  std::string url;
  Outcome outcome;
  bool stoppedByUs = false;
  bool refused = false;  // a connection or a redirect led where fetches may not go
  CURLcode code = CURLE_OK;
  bool done = false;
  char errorText[CURL_ERROR_SIZE] = {};

  // Headers of the response being received; reset at every status line, since redirects and
  // interim answers bring heads of their own.
  std::optional<std::string> contentType;
  std::optional<uint64_t> contentLength;
  bool hasLocation = false;
  std::string location;

  void StartResponse() {
    contentType.reset();
    contentLength.reset();
    hasLocation = false;
    location.clear();
  }

  void HeaderLine(std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    auto name = Trim(line.substr(0, colon));
    auto value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Type")) {
      if (!contentType) contentType = std::string(value);
    } else if (EqualsNoCase(name, "Content-Length")) {
      uint64_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (!contentLength && ec == std::errc() && end == value.data() + value.size() && !value.empty()) {
        contentLength = n;
      }
    } else if (EqualsNoCase(name, "Location")) {
      hasLocation = !value.empty();
      location = std::string(value);
    }
  }

  // The Location of this answer resolved against the address it came from.
  std::string NextAddress() const {
    char* current = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &current);
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> next(curl_url(), &curl_url_cleanup);
    const char* base = current != nullptr ? current : url.c_str();
    // Leniency as libcurl's own when it follows: blanks and other raw bytes are encoded.
    const unsigned leniency = CURLU_URLENCODE | CURLU_ALLOW_SPACE;
    if (!next || curl_url_set(next.get(), CURLUPART_URL, base, 0) != CURLUE_OK ||
        curl_url_set(next.get(), CURLUPART_URL, location.c_str(), leniency) != CURLUE_OK) {
      return {};
    }
    char* text = nullptr;
    if (curl_url_get(next.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
  }

  // Returns false to stop the transfer.
  bool HeadersEnded() {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true;  // interim answer; the real one follows
    if (IsFollowedRedirect(status) && hasLocation) {
      // libcurl goes on to the next address, unless it is one a fetch may not start from.
      if (!AcceptableUrl(NextAddress())) {
        refused = true;
        return false;
      }
      return true;
    }
    outcome.head = Head{.status = status, .contentType = contentType.value_or(""), .contentLength = contentLength};
    if (options->acceptHead && !options->acceptHead(*outcome.head)) {
      stoppedByUs = true;
      return false;
    }
    return true;
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->outcome.head) return n;  // trailers after the final head change nothing
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t->StartResponse();
  } else if (Trim(line).empty()) {
    if (!t->HeadersEnded()) return 0;
  } else {
    t->HeaderLine(line);
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->outcome.head) return n;  // the body of an answer we do not keep
  auto& body = t->outcome.body;
  size_t room = t->options->maxBody - std::min(body.size(), t->options->maxBody);
  body.append(data, std::min(n, room));
  if (n > room) {
    // Past the limit: the answer is decided, so the rest is never read.
    t->outcome.bodyCut = true;
    t->stoppedByUs = true;
    return 0;
  }
  return n;
}

// Every socket libcurl would connect goes through here, with the address it is about to reach.
curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  sockaddr_storage copy{};
  socklen_t length = std::min<socklen_t>(address->addrlen, sizeof copy);
  std::memcpy(&copy, &address->addr, length);
  if (purpose != CURLSOCKTYPE_IPCXN ||
      !AllowedAddress(reinterpret_cast<const sockaddr*>(&copy), length, t->options->destinations)) {
    t->refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Runs before every request is sent, on a new or a reused connection: the peer is checked again,
// and so is the address of a redirect (its scheme and any user name in it).
int OnPrerequest(void* user, char* peerIp, char*, int peerPort, int) {
  auto* t = static_cast<Transfer*>(user);
  char* current = nullptr;
  curl_easy_getinfo(t->curl, CURLINFO_EFFECTIVE_URL, &current);
  if (!AllowedAddressText(peerIp != nullptr ? peerIp : "", peerPort, t->options->destinations) ||
      current == nullptr || !AcceptableUrl(current)) {
    t->refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void Configure(Transfer& t, long timeoutMs) {
  CURL* c = t.curl;
  curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(c, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, t.options->maxRedirects);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Proxy settings of the environment would put the connection somewhere the checks never see.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "tarnvel/1.0");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.errorText);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &OnPrerequest);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
}

void Finish(Transfer& t) {
  if (t.refused) {
    // Whatever came before, the fetch led somewhere it may not go: nothing of it counts.
    t.outcome = Outcome{};
    t.outcome.error = Error(std::string(kRefusedDestination));
    return;
  }
  CURLcode code = t.code;
  if (code != CURLE_OK && !(t.stoppedByUs && code == CURLE_WRITE_ERROR)) {
    std::string text = t.errorText[0] != '\0' ? std::string(t.errorText) : std::string(curl_easy_strerror(code));
    t.outcome.error = Error(std::move(text));
  } else if (code == CURLE_OK && !t.outcome.head) {
    // A response without a blank line after its head (HTTP/0.9 style, or a head-only answer
    // cut short) still has a status; take what libcurl saw.
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    t.outcome.head = Head{.status = status, .contentType = t.contentType.value_or(""),
                          .contentLength = t.contentLength};
  }
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

}  // namespace

bool AllowedAddress(const sockaddr* address, socklen_t length, const Destinations& destinations) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4{};
    std::memcpy(&v4, address, sizeof v4);
    return Allowed4(v4.sin_addr, ntohs(v4.sin_port), destinations);
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, address, sizeof v6);
    return Allowed6(v6.sin6_addr, ntohs(v6.sin6_port), destinations);
  }
  return false;
}

bool AllowedAddressText(std::string_view ip, int port, const Destinations& destinations) {
  std::string text(ip);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return Allowed4(v4, port, destinations);
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return Allowed6(v6, port, destinations);
  return false;
}

bool AcceptableUrl(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return false;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  // "http://trusted.example@10.0.0.1/" reads as one host to a person and another to the client.
  if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS)) return false;
  return scheme && (*scheme == "http" || *scheme == "https") && host && !host->empty();
}

std::vector<Outcome> GetAll(const std::vector<std::string>& urls, const Options& options) {
  GlobalInit();
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  std::vector<std::unique_ptr<Transfer>> transfers;
  std::vector<std::unique_ptr<CURL, EasyDeleter>> easies;
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());

  for (const auto& url : urls) {
    auto& t = *transfers.emplace_back(std::make_unique<Transfer>());
    t.options = &options;
    t.url = url;
    t.done = true;
    if (!AcceptableUrl(url)) {
      t.refused = true;
      continue;
    }
    auto& easy = easies.emplace_back(curl_easy_init());
    if (!multi || !easy) {
      t.code = CURLE_FAILED_INIT;
      continue;
    }
    t.curl = easy.get();
    Configure(t, std::max<long>(1, static_cast<long>(options.timeout.count())));
    if (curl_multi_add_handle(multi.get(), t.curl) != CURLM_OK) {
      t.code = CURLE_FAILED_INIT;
      continue;
    }
    t.done = false;
  }

  auto collect = [&] {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      if (t != nullptr) {
        t->code = message->data.result;
        t->done = true;
      }
    }
  };

  if (multi) {
    int running = 0;
    while (true) {
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
      collect();
      if (running == 0) break;
      // Each transfer ends at its own time-out; the loop only guards against one that does not.
      auto now = std::chrono::steady_clock::now();
      if (now > deadline + std::chrono::seconds(1)) break;
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      int waitMs = static_cast<int>(std::clamp<int64_t>(wait.count(), 10, 1000));
      if (curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK) break;
    }
    collect();
  }

  std::vector<Outcome> outcomes;
  outcomes.reserve(transfers.size());
  for (auto& t : transfers) {
    if (!t->done) t->code = CURLE_OPERATION_TIMEDOUT;
    if (t->curl != nullptr && multi) curl_multi_remove_handle(multi.get(), t->curl);
    Finish(*t);
    outcomes.push_back(std::move(t->outcome));
  }
  return outcomes;
}

Outcome Get(std::string_view url, const Options& options) {
  return std::move(GetAll({std::string(url)}, options).front());
}

}  // namespace httpfetch
