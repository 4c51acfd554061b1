/*
 * Reads an optional sign and decimal digits without throwing; QueryInt applies this to the first
 * value of a query key.
 */
#include "http/query.h"

#include <limits>

namespace http {

int64_t ParseInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulate as a negative number so INT64_MIN needs no special case.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    int digit = c - '0';
    if (overflow) continue;
    // This stops before value * 10 - digit would pass INT64_MIN: at -922337203685477580, the digit
    // 8 still fits, but 9 overflows.
    if (value < (kMin + digit) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (negative) return value;
  // "9223372036854775808" reaches kMin exactly, and its negation does not fit, so it clamps.
  if (value == kMin) return std::numeric_limits<int64_t>::max();
  return -value;
}

int64_t QueryInt(const Request& req, std::string_view key, int64_t fallback) {
  auto value = req.QueryValue(key);
  return value ? ParseInt(*value) : fallback;
}

}  // namespace http
