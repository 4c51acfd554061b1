/*
 * Implements the in-memory guessing limits. Begin charges the client's rate and reserves an
 * in-flight place, returning an Attempt that gives the place back when destroyed. Before each
 * secret check, Allow consults the identifier-and-client limiter and, unless that pair has proven
 * itself, the identifier-wide one. Failed charges both limiters, and Succeeded clears the pair's
 * count and remembers it. ParseAuthLimits builds the settings from two strings.
 */
#include "service/auth_throttle.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "util/ip_address.h"

namespace service {

namespace {

constexpr auto kBusyRetry = std::chrono::seconds(1);

size_t DefaultInFlight() { return 4 * std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

AuthThrottle::AuthThrottle(AuthLimits limits, std::function<Clock::time_point()> now)
    : limits_(limits),
      now_(std::move(now)),
      maxInFlight_(limits.maxInFlight > 0 ? limits.maxInFlight : DefaultInFlight()),
      perClient_(limits.perClient, limits.maxKeys),
      perIdentifierClient_(limits.failures, limits.maxKeys),
      perIdentifier_(Rate{limits.failures.count * std::max(limits.identifierFactor, 1), limits.failures.period},
                     limits.maxKeys),
      provenClients_(limits.maxKeys) {}

std::string AuthThrottle::ClientKey(std::string_view client) const {
  auto address = ParseIpAddress(client);
  // A client that does not parse as an IP address is keyed by its raw text.
  if (!address) return std::string(client);
  // One IPv6 subscriber usually holds a whole /64, so its addresses count as one client.
  if (address->v6) std::fill(address->bytes.begin() + 8, address->bytes.end(), 0);
  return address->ToString();
}

std::string AuthThrottle::AccountKey(int64_t userId) { return "account:" + std::to_string(userId); }

std::string AuthThrottle::EmailKey(std::string_view email) {
  // The database compares addresses without regard to case or trailing spaces; so does the key.
  while (!email.empty() && email.back() == ' ') email.remove_suffix(1);
  std::string key = "email:";
  for (char c : email) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return key;
}

AuthThrottle::Attempt AuthThrottle::Begin(std::string_view client) {
  std::string key = ClientKey(client);
  // With limits disabled, the per-client rate is skipped but the in-flight bound below still
  // applies.
  if (limits_.enabled) {
    if (auto wait = perClient_.Take(key, now_()); wait > Clock::duration::zero()) {
      return Attempt(this, std::move(key), wait, false);
    }
  }
  // fetch_add returns the old count, so the place is taken first and handed back at once when the
  // bound was already reached. A refused attempt holds no place.
  if (inFlight_.fetch_add(1) >= maxInFlight_) {
    inFlight_.fetch_sub(1);
    return Attempt(this, std::move(key), kBusyRetry, false);
  }
  return Attempt(this, std::move(key), Clock::duration::zero(), true);
}

AuthThrottle::Attempt::Attempt(AuthThrottle* throttle, std::string client, Clock::duration retryAfter,
                               bool holdsPlace)
    : throttle_(throttle), client_(std::move(client)), retryAfter_(retryAfter), holdsPlace_(holdsPlace) {}

AuthThrottle::Attempt::Attempt(Attempt&& other) noexcept
    : throttle_(other.throttle_),
      client_(std::move(other.client_)),
      retryAfter_(other.retryAfter_),
      holdsPlace_(std::exchange(other.holdsPlace_, false)) {}

AuthThrottle::Attempt::~Attempt() {
  if (holdsPlace_) throttle_->inFlight_.fetch_sub(1);
}

long AuthThrottle::Attempt::RetryAfterSeconds() const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(retryAfter_).count();
  // Rounds up to whole seconds with a floor of 1: 1500 ms gives 2, and 0 ms gives 1.
  return std::max<long>(1, static_cast<long>((ms + 999) / 1000));
}

bool AuthThrottle::Attempt::Allow(std::string_view identifier) {
  if (Refused()) return false;
  if (!throttle_->limits_.enabled) return true;
  const auto now = throttle_->now_();
  const std::string pair = std::string(identifier) + "|" + client_;
  auto wait = throttle_->perIdentifierClient_.Wait(pair, now);
  // The identifier-wide limit is consulted only when the pair is under its own limit and not
  // proven. A proven client is held back only by its own failures.
  if (wait == Clock::duration::zero() && !throttle_->provenClients_.Contains(pair, now)) {
    wait = throttle_->perIdentifier_.Wait(identifier, now);
  }
  // Storing the wait makes Refused() true from now on, so later Allow calls on this attempt fail
  // at once.
  retryAfter_ = wait;
  return !Refused();
}

void AuthThrottle::Attempt::Failed(std::string_view identifier) {
  if (!throttle_->limits_.enabled) return;
  const auto now = throttle_->now_();
  // Every failure is charged to the identifier as a whole too, proven client or not, so it still
  // counts toward the identifier-wide limit for other clients.
  throttle_->perIdentifierClient_.Charge(std::string(identifier) + "|" + client_, now);
  throttle_->perIdentifier_.Charge(identifier, now);
}

void AuthThrottle::Attempt::Succeeded(std::string_view identifier) {
  if (!throttle_->limits_.enabled) return;
  const auto now = throttle_->now_();
  const std::string pair = std::string(identifier) + "|" + client_;
  // Only the pair's count is cleared; the identifier-wide count stays. The proven entry lasts
  // rememberSuccess, 30 days by default.
  throttle_->perIdentifierClient_.Reset(pair);
  throttle_->provenClients_.Add(pair, now + throttle_->limits_.rememberSuccess, now);
}

Result<AuthLimits> ParseAuthLimits(std::string_view rateSetting, std::string_view failureSetting) {
  AuthLimits limits;
  // "off" clears enabled, which turns off every limit except the in-flight bound. The failure
  // setting is still parsed and checked.
  if (rateSetting == "off") {
    limits.enabled = false;
  } else if (!rateSetting.empty()) {
    auto rate = ParseRate(rateSetting);
    if (!rate) return Fail(rate.error().Wrap("AUTH_RATE_LIMIT: "));
    limits.perClient = *rate;
  }
  // An empty setting keeps the default, and a bad rate is returned with the setting's name in
  // front.
  if (!failureSetting.empty()) {
    auto rate = ParseRate(failureSetting);
    if (!rate) return Fail(rate.error().Wrap("AUTH_FAILURE_LIMIT: "));
    limits.failures = *rate;
  }
  return limits;
}

}  // namespace service
