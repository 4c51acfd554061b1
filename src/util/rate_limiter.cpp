/*
 * Keeps per-key rate limits and per-key expiry times, each in a string-keyed table bounded by
 * MakeRoom under a mutex. For each key, RateLimiter stores a single time point, fullAt, at which
 * the key's bucket of count tokens would be full again. Each use pushes fullAt forward by one
 * interval, period/count. Take checks and spends a token, Wait checks without spending, Charge
 * spends without checking, and Reset forgets the key. ExpiringSet stores an end time for each key.
 * ParseRate turns text such as "30/min" into the Rate the limiter is built from.
 */
#include "util/rate_limiter.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Table = std::unordered_map<std::string, Clock::time_point>;

// Makes room for one more key: first whatever has expired, then, if that freed too little, the
// eighth of the table that expires soonest, so a flood of new keys costs one sweep per many inserts.
void MakeRoom(Table& table, size_t maxKeys, Clock::time_point now) {
  if (table.size() < maxKeys) return;
  // An expired entry behaves exactly like an absent one, so sweeping it changes no answer.
  std::erase_if(table, [now](const auto& entry) { return entry.second <= now; });
  if (table.size() < maxKeys) return;
  // With maxKeys 1000, 125 entries are dropped. With maxKeys 5, 5/8 is 0, so the max makes it one.
  const size_t drop = std::max<size_t>(1, maxKeys / 8);
  std::vector<Table::iterator> entries;
  entries.reserve(table.size());
  for (auto it = table.begin(); it != table.end(); ++it) entries.push_back(it);
  // nth_element moves the drop entries that expire soonest to the front without a full sort.
  // Erasing from an unordered_map invalidates only the erased iterator, so the rest stay valid.
  std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(drop - 1), entries.end(),
                   [](const auto& a, const auto& b) { return a->second < b->second; });
  for (size_t i = 0; i < drop; ++i) table.erase(entries[i]);
}

// Exact, case-sensitive spellings only, so "hr" and "Min" are refused.
bool ParseUnit(std::string_view unit, std::chrono::milliseconds& out) {
  using namespace std::chrono_literals;
  if (unit == "s" || unit == "sec" || unit == "second" || unit == "seconds") {
    out = 1s;
  } else if (unit == "m" || unit == "min" || unit == "minute" || unit == "minutes") {
    out = 1min;
  } else if (unit == "h" || unit == "hour" || unit == "hours") {
    out = 1h;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Result<Rate> ParseRate(std::string_view text) {
  const auto bad = [&] { return Fail("not a rate such as \"30/min\": \"" + std::string(text) + "\""); };
  const char* p = text.data();
  const char* end = text.data() + text.size();
  Rate rate;
  // from_chars also reports overflow and refuses a leading '+' or whitespace.
  auto [afterCount, countErr] = std::from_chars(p, end, rate.count);
  if (countErr != std::errc() || afterCount == p || rate.count <= 0 || afterCount == end || *afterCount != '/') {
    return bad();
  }
  p = afterCount + 1;
  int multiplier = 1;
  // The multiplier is optional and is read only when a digit follows '/'. "5/10s" gives a period
  // of 10 s, and "30/0s" is refused.
  if (p != end && *p >= '0' && *p <= '9') {
    auto [afterMultiplier, err] = std::from_chars(p, end, multiplier);
    if (err != std::errc() || multiplier <= 0 || multiplier > 1000000) return bad();
    p = afterMultiplier;
  }
  std::chrono::milliseconds unit{0};
  if (!ParseUnit(std::string_view(p, static_cast<size_t>(end - p)), unit)) return bad();
  rate.period = unit * multiplier;
  return rate;
}

// For 30/min the interval is 2 s. Clamping the count to 1 avoids a division by zero for a Rate
// that ParseRate did not produce.
RateLimiter::RateLimiter(Rate rate, size_t maxKeys)
    : interval_(std::chrono::duration_cast<Clock::duration>(rate.period) / std::max(rate.count, 1)),
      period_(std::chrono::duration_cast<Clock::duration>(rate.period)),
      maxKeys_(std::max<size_t>(maxKeys, 1)) {}

// The caller must hold mu_. For 30/min, after 30 takes at t the value of fullAt is t+60s, so over
// is 2 s: the next token comes after 2 s.
Clock::duration RateLimiter::WaitLocked(std::string_view key, Clock::time_point now) const {
  auto it = fullAt_.find(std::string(key));
  if (it == fullAt_.end() || it->second <= now) return Clock::duration::zero();
  // One more token would leave the bucket full only at fullAt + interval, which may lie at most
  // one period ahead.
  const auto over = it->second + interval_ - (now + period_);
  return over > Clock::duration::zero() ? over : Clock::duration::zero();
}

void RateLimiter::Store(std::string_view key, Clock::time_point fullAt, Clock::time_point now) {
  // Updating an existing key evicts nothing. Only a new key can trigger MakeRoom.
  if (auto it = fullAt_.find(std::string(key)); it != fullAt_.end()) {
    it->second = fullAt;
    return;
  }
  MakeRoom(fullAt_, maxKeys_, now);
  fullAt_.emplace(key, fullAt);
}

// Checking and spending under one lock means two concurrent callers cannot both take the last
// token. The result is zero when the token was granted, and otherwise the time to wait.
Clock::duration RateLimiter::Take(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (auto wait = WaitLocked(key, now); wait > Clock::duration::zero()) return wait;
  auto it = fullAt_.find(std::string(key));
  // Starting from the current time when fullAt has passed means idle time never banks more than
  // count tokens.
  const auto from = it == fullAt_.end() ? now : std::max(it->second, now);
  Store(key, from + interval_, now);
  return Clock::duration::zero();
}

Clock::duration RateLimiter::Wait(std::string_view key, Clock::time_point now) const {
  std::lock_guard lock(mu_);
  return WaitLocked(key, now);
}

void RateLimiter::Charge(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = fullAt_.find(std::string(key));
  const auto from = it == fullAt_.end() ? now : std::max(it->second, now);
  // Capping fullAt at now+period keeps the debt at one full bucket, so repeated charges never
  // raise the wait beyond one interval.
  Store(key, std::min(from + interval_, now + period_), now);
}

void RateLimiter::Reset(std::string_view key) {
  std::lock_guard lock(mu_);
  fullAt_.erase(std::string(key));
}

// Includes expired entries that have not yet been swept.
size_t RateLimiter::Size() const {
  std::lock_guard lock(mu_);
  return fullAt_.size();
}

void ExpiringSet::Add(std::string_view key, Clock::time_point until, Clock::time_point now) {
  std::lock_guard lock(mu_);
  // Overwrites the end time of an existing key, which may also shorten it.
  if (auto it = until_.find(std::string(key)); it != until_.end()) {
    it->second = until;
    return;
  }
  MakeRoom(until_, maxKeys_, now);
  until_.emplace(key, until);
}

bool ExpiringSet::Contains(std::string_view key, Clock::time_point now) const {
  std::lock_guard lock(mu_);
  auto it = until_.find(std::string(key));
  // A key counts as absent from the instant its end time is reached.
  return it != until_.end() && it->second > now;
}
