/*
 * Tests the login throttle and the rate limiter it builds on, with time moved by hand. The
 * Throttle wrapper gives AuthThrottle a clock lambda that reads its own now_, so Advance moves
 * time without sleeping. Try runs one whole attempt: Begin, then Allow for the identifier, then
 * Succeeded or Failed. The cases cover rate text parsing, per-client bursts, IPv6 grouping,
 * failure limits per identifier and client, the identifier-wide limit, the disabled mode and the
 * bounded limiter table.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "service/auth_throttle.h"
#include "util/rate_limiter.h"

namespace {

using namespace std::chrono_literals;
using service::AuthLimits;
using service::AuthThrottle;
using service::ParseAuthLimits;
using Clock = AuthThrottle::Clock;

// A throttle on a clock the test moves by hand.
class Throttle {
 public:
  // The lambda captures this and returns now_, which is declared before throttle_ and so is
  // initialised first.
  explicit Throttle(AuthLimits limits) : throttle_(limits, [this] { return now_; }) {}

  AuthThrottle::Attempt Begin(std::string_view client) { return throttle_.Begin(client); }
  void Advance(Clock::duration d) { now_ += d; }

  // One full attempt at a secret: nullopt when refused, else whether it was right.
  std::optional<bool> Try(std::string_view client, std::string_view identifier, bool right) {
    auto attempt = Begin(client);
    // Allow is asked before the outcome is reported, so a refused attempt returns nullopt whether
    // the secret was right or wrong.
    if (!attempt.Allow(identifier)) return std::nullopt;
    if (right) {
      attempt.Succeeded(identifier);
    } else {
      attempt.Failed(identifier);
    }
    return right;
  }

 private:
  // Starts at the real current time, and only Advance moves it afterwards.
  Clock::time_point now_ = Clock::now();
  AuthThrottle throttle_;
};

AuthLimits Limits() {
  // The per-client budget of 1000 a minute stays out of the way here. Three failures per 60s means
  // one failure slot drains every 20s, and identifierFactor 2 gives the identifier-wide limit six
  // failures.
  return AuthLimits{.perClient = {1000, 1min}, .failures = {3, 60s}, .identifierFactor = 2, .maxInFlight = 100};
}

}  // namespace

TEST(RateLimiter, ParseRate) {
  struct Case {
    std::string text;
    std::optional<Rate> rate;
  };
  // A rate is a positive count, a slash, an optional positive multiplier and a unit. Zero or
  // negative counts, missing parts, a zero period, unknown units, spaces and a count too large are
  // all rejected.
  const Case cases[] = {
      {"30/min", Rate{30, 1min}},
      {"10/15min", Rate{10, 15min}},
      {"5/2s", Rate{5, 2s}},
      {"100/hour", Rate{100, 1h}},
      {"1/second", Rate{1, 1s}},
      {"0/min", std::nullopt},
      {"-1/min", std::nullopt},
      {"30", std::nullopt},
      {"30/", std::nullopt},
      {"30/0min", std::nullopt},
      {"30/fortnight", std::nullopt},
      {"30 / min", std::nullopt},
      {"/min", std::nullopt},
      {"99999999999/min", std::nullopt},
  };
  for (const auto& c : cases) {
    auto rate = ParseRate(c.text);
    EXPECT_EQ(rate.has_value(), c.rate.has_value()) << c.text;
    if (rate && c.rate) {
      EXPECT_EQ(*rate, *c.rate) << c.text;
    }
  }
  // "off" is accepted only as the per-client setting, empty text gives the defaults checked below,
  // and any other text that fails to parse makes ParseAuthLimits return nothing.
  auto off = ParseAuthLimits("off", "");
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->enabled);
  auto set = ParseAuthLimits("60/min", "5/10min");
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->enabled);
  EXPECT_EQ(set->perClient, (Rate{60, 1min}));
  EXPECT_EQ(set->failures, (Rate{5, 10min}));
  auto defaults = ParseAuthLimits("", "");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->perClient, (Rate{30, 1min}));
  EXPECT_EQ(defaults->failures, (Rate{10, 15min}));
  EXPECT_FALSE(ParseAuthLimits("OFF please", ""));
  EXPECT_FALSE(ParseAuthLimits("", "off"));
}

// The limit is met at once, Retry-After says when the next attempt is allowed, and it is.
TEST(AuthThrottle, PerClientSequence) {
  Throttle t(AuthLimits{.perClient = {3, 3s}});
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(t.Begin("198.51.100.7").Refused()) << i;
  auto refused = t.Begin("198.51.100.7");
  ASSERT_TRUE(refused.Refused());
  // Three per 3s refills one attempt each second, so right after the burst the next one is 1s
  // away.
  EXPECT_EQ(refused.RetryAfterSeconds(), 1);
  EXPECT_FALSE(t.Begin("198.51.100.8").Refused()) << "another client has its own budget";

  // At 999ms the refill is not yet due; the one more millisecond below completes it.
  t.Advance(999ms);
  EXPECT_TRUE(t.Begin("198.51.100.7").Refused());
  t.Advance(1ms);
  EXPECT_FALSE(t.Begin("198.51.100.7").Refused());
  EXPECT_TRUE(t.Begin("198.51.100.7").Refused()) << "one attempt per interval after the burst";
  // After a full period the bucket is back at its burst of three, not above it.
  t.Advance(3s);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(t.Begin("198.51.100.7").Refused()) << "full again after the period";
}

TEST(AuthThrottle, IPv6ClientsCountPerNetwork) {
  Throttle t(AuthLimits{.perClient = {2, 1min}});
  EXPECT_FALSE(t.Begin("2001:db8:1:2::1").Refused());
  EXPECT_FALSE(t.Begin("2001:db8:1:2:ffff::9").Refused());
  // Addresses are grouped by their first 64 bits, so this third address in 2001:db8:1:2 finds the
  // budget of two already spent.
  EXPECT_TRUE(t.Begin("2001:db8:1:2::77").Refused()) << "same /64";
  EXPECT_FALSE(t.Begin("2001:db8:1:3::1").Refused()) << "next /64";
}

TEST(AuthThrottle, FailuresPerIdentifierAndClient) {
  Throttle t(Limits());
  // Three failures reach the failures limit of 3 for this client and identifier pair.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.Try("198.51.100.1", "account:1", false), false) << i;
  // Refused before the secret is looked at, so a right guess cannot be told from a wrong one.
  EXPECT_EQ(t.Try("198.51.100.1", "account:1", true), std::nullopt);
  EXPECT_EQ(t.Try("198.51.100.1", "account:2", false), false) << "other identifiers are untouched";
  // Another client has its own failure count, and three failures in total are below the
  // identifier-wide six.
  EXPECT_EQ(t.Try("198.51.100.2", "account:1", true), true) << "the owner elsewhere still gets in";
  auto attempt = t.Begin("198.51.100.1");
  EXPECT_FALSE(attempt.Allow("account:1"));
  // 60s over 3 failures gives 20s until one failure slot drains.
  EXPECT_EQ(attempt.RetryAfterSeconds(), 20);
  t.Advance(20s);
  EXPECT_EQ(t.Try("198.51.100.1", "account:1", true), true);
  // A right secret clears that client's failures.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.Try("198.51.100.1", "account:1", false), false) << i;
}

// Failures from many addresses together meet the identifier-wide limit; it holds back new
// addresses but not one the owner has used, so guessers cannot lock the owner out.
TEST(AuthThrottle, IdentifierWideLimitSparesProvenClients) {
  Throttle t(Limits());
  EXPECT_EQ(t.Try("192.0.2.1", "account:1", true), true) << "the owner's usual address";
  for (int client = 0; client < 2; ++client) {
    // Two clients times three failures gives six, which is 3 times identifierFactor 2.
    for (int i = 0; i < 3; ++i) t.Try("203.0.113." + std::to_string(client), "account:1", false);
  }
  EXPECT_EQ(t.Try("203.0.113.50", "account:1", true), std::nullopt) << "six failures: a new address waits";
  EXPECT_EQ(t.Try("192.0.2.1", "account:1", true), true) << "the owner's address is not locked out";
  EXPECT_EQ(t.Try("203.0.113.50", "account:2", true), true);
  // Ten seconds is when one of the six slots drains over the 60s period.
  t.Advance(10s);
  EXPECT_EQ(t.Try("203.0.113.50", "account:1", true), true) << "the limit drains like any other";
}

TEST(AuthThrottle, OffKeepsOnlyTheInFlightBound) {
  // With the limits enforced, one attempt an hour would refuse almost at once; when disabled, only
  // maxInFlight 2 applies.
  Throttle t(AuthLimits{.enabled = false, .perClient = {1, 1h}, .failures = {1, 1h}, .maxInFlight = 2});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.Try("198.51.100.1", "account:1", false), false);
  auto first = t.Begin("198.51.100.1");
  auto second = t.Begin("198.51.100.2");
  auto third = t.Begin("198.51.100.3");
  EXPECT_FALSE(first.Refused());
  EXPECT_FALSE(second.Refused());
  // first and second are still alive, so the third concurrent attempt meets maxInFlight.
  ASSERT_TRUE(third.Refused());
  EXPECT_EQ(third.RetryAfterSeconds(), 1);
  { auto moved = std::move(first); }
  EXPECT_FALSE(t.Begin("198.51.100.3").Refused()) << "a finished attempt frees its place";
}

TEST(RateLimiter, TableStaysBounded) {
  // One attempt an hour per key, with at most 64 keys kept.
  RateLimiter limiter(Rate{1, 1h}, 64);
  const auto now = Clock::now();
  // Each key is taken one millisecond later than the one before, so k0 is the oldest and k9999 the
  // newest.
  for (int i = 0; i < 10000; ++i) limiter.Take("k" + std::to_string(i), now + std::chrono::milliseconds(i));
  EXPECT_LE(limiter.Size(), 64u);
  // The newest keys survive eviction; the oldest make room.
  EXPECT_GT(limiter.Wait("k9999", now + 10s), Clock::duration::zero());
  EXPECT_EQ(limiter.Wait("k0", now + 10s), Clock::duration::zero());
}
