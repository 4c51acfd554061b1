// The database address (DATABASE_URL) parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "db/dsn.h"
#include "fuzz_check.h"

namespace {

// Accepts 1 to 64 ASCII letters, digits or underscores, so "utf8mb4" passes and "utf8-mb4" fails
// on the hyphen.
bool IsNameToken(std::string_view v) {
  return !v.empty() && v.size() <= 64 &&
         v.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Text(data, size);
  auto cfg = db::ParseDsn(text);
  if (!cfg) {
    // A rejected address must still explain itself.
    FUZZ_CHECK(!cfg.error().Text().empty());
    return 0;
  }
  FUZZ_CHECK(cfg->net == "tcp" || cfg->net == "unix");
  FUZZ_CHECK(cfg->port <= 65535);
  // A TCP address needs a nonzero port and a host.
  if (cfg->net == "tcp") FUZZ_CHECK(cfg->port > 0 && !cfg->host.empty());
  if (cfg->net == "unix") FUZZ_CHECK(!cfg->socket.empty());
  // Both end up in a SET NAMES statement: only plain names get through.
  FUZZ_CHECK(IsNameToken(cfg->charset));
  FUZZ_CHECK(cfg->collation.empty() || IsNameToken(cfg->collation));
  // This is 31,536,000 seconds: 365 days with no leap day.
  constexpr unsigned kYear = 86400u * 365;
  FUZZ_CHECK(cfg->connectTimeout <= kYear && cfg->readTimeout <= kYear && cfg->writeTimeout <= kYear);
  return 0;
}
