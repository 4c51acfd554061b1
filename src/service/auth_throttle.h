#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "util/rate_limiter.h"

namespace service {

// The answer to any attempt refused by the limits below.
inline constexpr std::string_view kTooManyAttempts = "too many attempts, try again later";

struct AuthLimits {
  // Off: no limit per client or identifier (tests that log in many times); the bound on
  // concurrent attempts stays, since it protects the server rather than the accounts.
  bool enabled = true;
  // Attempts of any kind on the account routes, per client address (IPv6: per /64 network).
  Rate perClient{30, std::chrono::minutes(1)};
  // Failed secret checks (password, certify code) per identifier and client address.
  Rate failures{10, std::chrono::minutes(15)};
  // Failed checks per identifier from all addresses together, as a multiple of `failures`.
  int identifierFactor = 10;
  // How long a client address that got a secret right stays exempt from the identifier-wide limit.
  std::chrono::hours rememberSuccess{24 * 30};
  // Keys per table; beyond it the oldest are dropped (about 100 bytes a key).
  size_t maxKeys = 100000;
  // Attempts being worked on at once across the server; 0 = four per core.
  size_t maxInFlight = 0;
};

// Guessing limits for the account routes, in memory (a restart forgets them).
//
// Every attempt counts against its client address. Failed checks of a secret count against the
// identifier they were made for (an account, or the e-mail address a certify code was issued
// for), in two ways: per identifier and client, which stops a guesser at one address; and per
// identifier from everywhere, at ten times that, which stops a guesser spread over many addresses.
// The second can be fed by anyone, so it does not apply to an address that has got that secret
// right before: a guesser can make new devices wait, but cannot lock the owner out of an address
// the owner has used. A correct secret is never taken as proof while a limit refuses, since the
// difference between the answers would give the guess away.
class AuthThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AuthThrottle(AuthLimits limits, std::function<Clock::time_point()> now = Clock::now);

  // One request to an account route; refused, or holding one of the in-flight places until it ends.
  class Attempt {
   public:
    Attempt(Attempt&& other) noexcept;
    Attempt& operator=(Attempt&&) = delete;
    ~Attempt();

    bool Refused() const { return retryAfter_ > Clock::duration::zero(); }
    // Whole seconds, at least 1, for the Retry-After header of a refusal.
    long RetryAfterSeconds() const;

    // Before a secret of `identifier` is checked: false (and Refused() from then on) while this
    // client may not try it.
    bool Allow(std::string_view identifier);
    void Failed(std::string_view identifier);
    void Succeeded(std::string_view identifier);

   private:
    friend class AuthThrottle;
    Attempt(AuthThrottle* throttle, std::string client, Clock::duration retryAfter, bool holdsPlace);

    AuthThrottle* throttle_;
    std::string client_;
    Clock::duration retryAfter_;
    bool holdsPlace_;
  };

  // `client` is the client's address as ClientAddress gives it.
  Attempt Begin(std::string_view client);

  // Identifier keys: an account by its id, an e-mail address by its lower-case form.
  static std::string AccountKey(int64_t userId);
  static std::string EmailKey(std::string_view email);

 private:
  std::string ClientKey(std::string_view client) const;

  const AuthLimits limits_;
  const std::function<Clock::time_point()> now_;
  const size_t maxInFlight_;
  std::atomic<size_t> inFlight_{0};
  RateLimiter perClient_;
  RateLimiter perIdentifierClient_;
  RateLimiter perIdentifier_;
  ExpiringSet provenClients_;
};

// The settings AUTH_RATE_LIMIT (empty for the default, "off", or a rate such as "30/min") and
// AUTH_FAILURE_LIMIT (empty for the default, or a rate such as "10/15min").
Result<AuthLimits> ParseAuthLimits(std::string_view rateSetting, std::string_view failureSetting);

}  // namespace service
