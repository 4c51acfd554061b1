#pragma once

#include <string_view>

#include "repository/user_repository.h"
#include "service/auth_throttle.h"
#include "util/context.h"

// The answer to a refused certify code, whatever the reason: wrong, spent, expired, voided by too
// many wrong guesses, or issued for another address.
inline constexpr std::string_view kCertifyCodeRefused = "invalid or expired certify code";

// True when a live code issued for `email` has this value; that code is spent by the check. A
// refusal counts one failed attempt against every live code of the address, and five void them.
// The check counts against `attempt` for that address, and is not made while the attempt refuses.
bool validateCertifyCode(const Context& ctx, UserRepository& repo, AuthThrottle::Attempt& attempt,
                         std::string_view email, std::string_view value);
