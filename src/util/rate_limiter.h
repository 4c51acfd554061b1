#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/error.h"

// `count` events per `period`.
struct Rate {
  int count = 0;
  std::chrono::milliseconds period{0};

  bool operator==(const Rate&) const = default;
};

// "30/min", "10/15min", "5/2s", "100/hour": a count, "/", an optional multiplier and a unit
// (s, sec, second(s), m, min, minute(s), h, hour(s)).
Result<Rate> ParseRate(std::string_view text);

// A token bucket per key that holds `rate.count` tokens and refills evenly over `rate.period`
// (kept as the time at which the bucket is full again, so a key costs one time stamp). A key whose
// bucket is full is the same as an absent one and is dropped when room is needed; when the table
// still holds `maxKeys` keys, the ones nearest to full go first, so memory stays bounded whatever
// a client sends. Safe for concurrent use.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(Rate rate, size_t maxKeys);

  // Takes a token if there is one: zero then, otherwise how long until there is one.
  Clock::duration Take(std::string_view key, Clock::time_point now);
  // How long until the key has a token (zero when it has one now); takes nothing.
  Clock::duration Wait(std::string_view key, Clock::time_point now) const;
  // Takes a token even when there is none (for an event that has already happened); the bucket
  // never owes more than one period.
  void Charge(std::string_view key, Clock::time_point now);
  // Fills the key's bucket again.
  void Reset(std::string_view key);

  size_t Size() const;

 private:
  Clock::duration WaitLocked(std::string_view key, Clock::time_point now) const;
  void Store(std::string_view key, Clock::time_point fullAt, Clock::time_point now);

  const Clock::duration interval_;
  const Clock::duration period_;
  const size_t maxKeys_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Clock::time_point> fullAt_;
};

// Keys remembered until a time of their own, with the same bound on memory: expired keys are
// dropped first, then the ones that expire soonest. Safe for concurrent use.
class ExpiringSet {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ExpiringSet(size_t maxKeys) : maxKeys_(maxKeys) {}

  void Add(std::string_view key, Clock::time_point until, Clock::time_point now);
  bool Contains(std::string_view key, Clock::time_point now) const;

 private:
  const size_t maxKeys_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Clock::time_point> until_;
};
