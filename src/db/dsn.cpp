/*
 * Turns a data-source string of the form user[:password]@net(address)/dbname?key=value&... into a
 * DsnConfig, starting from the struct's defaults and overwriting only what the string names.
 * ParseDsn splits the string at fixed separators, hands the address to ParseAddress and each
 * option pair to ParseOption, and derives the character set from the collation last, once every
 * option has been seen. The first bad part stops parsing and its error is returned. The small
 * helpers do the per-value checks and report failure as an empty optional or -1.
 */
#include "db/dsn.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

namespace db {
namespace {

// Accepts only these spellings; anything else, "yes" and "" included, gives nothing and is
// rejected by the caller.
std::optional<bool> ParseBool(std::string_view v) {
  if (v == "1" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "false" || v == "FALSE" || v == "False") return false;
  return std::nullopt;
}

// -1 marks a non-hex character so Unescape can refuse the escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Query-string unescaping: %XX and '+' for a blank.
std::optional<std::string> Unescape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '+') {
      out.push_back(' ');
    } else if (v[i] == '%') {
      // A '%' needs two more characters: "%4" at the end of the value fails rather than reading
      // past it.
      if (i + 2 >= v.size()) return std::nullopt;
      int hi = HexDigit(v[i + 1]), lo = HexDigit(v[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // High digit times 16 plus low: "%2F" gives 2*16+15 = 47, a slash.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(v[i]);
    }
  }
  return out;
}

// Durations as "5s", "1m30s", "500ms", "1.5h"; the result in whole seconds, rounded up so that
// a short positive limit never becomes "no limit".
std::optional<unsigned> ParseDurationSeconds(std::string_view v) {
  // The bare zero is the only value accepted without a unit; "5" alone fails below.
  if (v == "0") return 0u;
  if (v.empty()) return std::nullopt;
  long double nanos = 0;
  size_t i = 0;
  // Each pass reads one number followed by one unit, so "1m30s" sums 60e9 and 30e9 ns to 90
  // seconds.
  while (i < v.size()) {
    size_t start = i;
    while (i < v.size() && ((v[i] >= '0' && v[i] <= '9') || v[i] == '.')) ++i;
    // A unit with no number in front ("s", "ms5") or a leading sign fails here.
    if (i == start) return std::nullopt;
    long double number = 0;
    {
      std::string digits(v.substr(start, i - start));
      if (digits == ".") return std::nullopt;
      char* end = nullptr;
      number = std::strtold(digits.c_str(), &end);
      // strtold must consume every digit and dot: "1.2.3" stops at the second dot and is refused.
      if (end != digits.c_str() + digits.size()) return std::nullopt;
    }
    size_t unitStart = i;
    while (i < v.size() && !((v[i] >= '0' && v[i] <= '9') || v[i] == '.')) ++i;
    std::string_view unit = v.substr(unitStart, i - unitStart);
    long double scale;
    if (unit == "ns") scale = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") scale = 1e3L;
    else if (unit == "ms") scale = 1e6L;
    else if (unit == "s") scale = 1e9L;
    else if (unit == "m") scale = 60e9L;
    else if (unit == "h") scale = 3600e9L;
    else return std::nullopt;
    nanos += number * scale;
  }
  // Rounds up: "500ms" is 5e8 ns, 0.5 s, and becomes 1 rather than 0, which would mean no limit.
  long double seconds = std::ceil(nanos / 1e9L);
  // Caps the result at one year of seconds (31,536,000), far inside unsigned, so the cast below
  // cannot overflow.
  if (seconds > 86400.0L * 365) return std::nullopt;
  return static_cast<unsigned>(seconds);
}

bool IsNameToken(std::string_view v) {
  // Limits charset and collation names to 1 to 64 letters, digits and underscores; a comma, quote
  // or blank fails.
  if (v.empty() || v.size() > 64) return false;
  for (char c : v) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Error texts quote the value so an empty or blank one stays visible.
std::string Quote(std::string_view v) { return "\"" + std::string(v) + "\""; }

Status ParseAddress(std::string_view addr, DsnConfig& cfg) {
  // A unix socket has no host or port: the address is the socket path, and an empty one falls back
  // to a default path.
  if (cfg.net == "unix") {
    cfg.socket = addr.empty() ? "/tmp/mysql.sock" : std::string(addr);
    cfg.host = "localhost";
    cfg.port = 0;
    return {};
  }
  if (addr.empty()) return {};  // 127.0.0.1:3306
  // With no brackets and no colon the whole address is the host and the port keeps its default.
  std::string_view host = addr, port;
  // Bracketed form: "[::1]:3307" gives host "::1" and port "3307"; "[::1]" alone keeps the default
  // port.
  if (addr.front() == '[') {
    size_t close = addr.find(']');
    if (close == std::string_view::npos) return Fail("invalid DSN: invalid address " + Quote(addr));
    host = addr.substr(1, close - 1);
    std::string_view rest = addr.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Fail("invalid DSN: invalid address " + Quote(addr));
      port = rest.substr(1);
    }
  } else if (size_t colon = addr.rfind(':');
             colon != std::string_view::npos && addr.find(':') == colon) {
    // Split only on exactly one colon: "db:3307" splits, while an unbracketed "::1" has several
    // and is taken whole as the host.
    host = addr.substr(0, colon);
    port = addr.substr(colon + 1);
  }
  if (host.empty()) return Fail("invalid DSN: invalid address " + Quote(addr));
  cfg.host = std::string(host);
  // An empty port, as in "db:", leaves the default 3306 in place.
  if (!port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be digits in 1..65535; "0", "70000" and "3306x" all fail.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return Fail("invalid DSN: invalid port " + Quote(port));
    }
    cfg.port = value;
  }
  return {};
}

Status ParseOption(std::string_view key, std::string_view value, DsnConfig& cfg, bool& charsetGiven) {
  if (key == "parseTime") {
    auto b = ParseBool(value);
    if (!b) return Fail("invalid bool value: " + std::string(value));
    cfg.parseTime = *b;
  } else if (key == "loc") {
    // Only loc is unescaped here, so a zone name may be percent-encoded; other values are used as
    // written.
    auto name = Unescape(value);
    if (!name) return Fail("invalid DSN: invalid escape in loc value " + Quote(value));
    if (*name == "Local") {
      cfg.utc = false;
    } else if (name->empty() || *name == "UTC") {
      cfg.utc = true;
    } else {
      return Fail("unknown time zone " + *name);
    }
  } else if (key == "charset") {
    // The first of a comma list is the one asked for.
    std::string_view first = value.substr(0, value.find(','));
    // "utf8mb4,utf8" keeps "utf8mb4"; the error quotes the whole value.
    if (!IsNameToken(first)) return Fail("invalid DSN: invalid charset " + Quote(value));
    cfg.charset = std::string(first);
    // Tells ParseDsn not to derive the charset from a collation, whichever of the two options came
    // first.
    charsetGiven = true;
  } else if (key == "collation") {
    if (!IsNameToken(value)) return Fail("invalid DSN: invalid collation " + Quote(value));
    cfg.collation = std::string(value);
  } else if (key == "timeout" || key == "readTimeout" || key == "writeTimeout") {
    // All three limits share the duration syntax and round up to whole seconds.
    auto seconds = ParseDurationSeconds(value);
    if (!seconds) return Fail("invalid DSN: invalid duration " + Quote(value) + " for " + std::string(key));
    (key == "timeout" ? cfg.connectTimeout : key == "readTimeout" ? cfg.readTimeout : cfg.writeTimeout) = *seconds;
  } else if (key == "wsrep_sync_wait") {
    int level = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), level);
    // Rejects anything outside 0..15 and any trailing text; -1, which leaves the server default,
    // cannot be given here.
    if (ec != std::errc() || end != value.data() + value.size() || level < 0 || level > 15) {
      return Fail("invalid DSN: invalid wsrep_sync_wait " + Quote(value));
    }
    cfg.wsrepSyncWait = level;
  } else if (key == "tls") {
    // Encrypted connections are not configured here; accepting the option silently would send
    // credentials in clear to a deployment that asked for encryption.
    auto b = ParseBool(value);
    // Only a false value passes, as a no-op; "true", any other word or an empty value fails.
    if (!b || *b) return Fail("invalid DSN: tls=" + std::string(value) + " is not supported");
  }
  // Every other option is accepted and has no effect.
  return {};
}

}  // namespace

Result<DsnConfig> ParseDsn(std::string_view dsn) {
  DsnConfig cfg;
  // The last slash starts the database part, so "unix(/tmp/db.sock)/app" still finds "app".
  size_t slash = dsn.rfind('/');
  if (slash == std::string_view::npos) {
    return Fail("invalid DSN: missing the slash separating the database name");
  }
  // The address part may itself hold slashes (a socket path): the database name follows the
  // last one, so option values must not contain a raw slash (escape it as %2F).
  std::string_view head = dsn.substr(0, slash);
  std::string_view tail = dsn.substr(slash + 1);

  // The last '@' ends the credentials, so a password may contain '@'; the first ':' splits user
  // from password, so a user name cannot hold a colon but a password can.
  if (size_t at = head.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = head.substr(0, at);
    size_t colon = userinfo.find(':');
    // Without a colon substr takes everything as the user and the password stays empty.
    cfg.user = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) cfg.password = std::string(userinfo.substr(colon + 1));
    head = head.substr(at + 1);
  }

  std::string_view address;
  if (size_t paren = head.find('('); paren != std::string_view::npos) {
    // The parenthesis must end the head; when a ')' appears somewhere after the '(' the error
    // points at an unescaped value instead of a missing brace.
    if (head.back() != ')') {
      if (head.substr(paren + 1).find(')') != std::string_view::npos) {
        return Fail("invalid DSN: did you forget to escape a param value?");
      }
      return Fail("invalid DSN: network address not terminated (missing closing brace)");
    }
    // Drops both parentheses: "tcp(db:3306)" yields "db:3306".
    address = head.substr(paren + 1, head.size() - paren - 2);
    head = head.substr(0, paren);
  }
  // An empty network, as in "@/app", keeps the default "tcp".
  if (!head.empty()) cfg.net = std::string(head);
  if (cfg.net != "tcp" && cfg.net != "tcp4" && cfg.net != "tcp6" && cfg.net != "unix") {
    return Fail("invalid DSN: unknown network " + Quote(cfg.net));
  }
  // tcp4 and tcp6 pass the check and are then stored as plain tcp.
  if (cfg.net != "unix") cfg.net = "tcp";
  if (auto st = ParseAddress(address, cfg); !st) return std::unexpected(st.error());

  bool charsetGiven = false;
  size_t question = tail.find('?');
  // Without '?' the whole tail is the database name, which may be empty.
  cfg.dbname = std::string(tail.substr(0, question));
  if (question != std::string_view::npos) {
    std::string_view options = tail.substr(question + 1);
    while (!options.empty()) {
      size_t amp = options.find('&');
      std::string_view pair = options.substr(0, amp);
      // Consumes one pair per pass; a trailing '&' leaves an empty rest and ends the loop.
      options = amp == std::string_view::npos ? std::string_view() : options.substr(amp + 1);
      size_t eq = pair.find('=');
      // A pair without '=' is skipped silently; a repeated key is applied again, so the last one
      // wins.
      if (eq == std::string_view::npos) continue;
      if (auto st = ParseOption(pair.substr(0, eq), pair.substr(eq + 1), cfg, charsetGiven); !st) {
        return std::unexpected(st.error());
      }
    }
  }
  // A collation names its character set ("latin1_swedish_ci"); keep the two consistent when
  // only the collation is given.
  if (!cfg.collation.empty() && !charsetGiven) {
    // Takes everything before the first underscore; a collation with none is used whole as the
    // charset.
    std::string charset = cfg.collation.substr(0, cfg.collation.find('_'));
    // "_bin" names no character set: every connection would then fail on its SET NAMES.
    if (charset.empty()) return Fail("invalid DSN: invalid collation " + Quote(cfg.collation));
    cfg.charset = std::move(charset);
  }
  return cfg;
}

}  // namespace db
