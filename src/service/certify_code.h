#pragma once

#include <string_view>

#include "repository/user_repository.h"
#include "service/auth_throttle.h"
#include "util/context.h"
#include "util/mail_message.h"

namespace service {

// The answer to a refused certify code, whatever the reason: wrong, spent, expired, voided by too
// many wrong guesses, or issued for another address.
inline constexpr std::string_view kCertifyCodeRefused = "invalid or expired certify code";

// True when a live code issued for `email` has this value; that code is spent by the check. A
// refusal counts one failed attempt against every live code of the address, and five void them.
// The check counts against `attempt` for that address, and is not made while the attempt refuses.
bool ValidateCertifyCode(const Context& ctx, repository::UserRepository& users, AuthThrottle::Attempt& attempt,
                         std::string_view email, std::string_view value);

// The answer to a request for a code, whether or not a mail goes out: it must not tell who has
// an account.
inline constexpr std::string_view kCertifyCodeOnItsWay = "if the address can receive mail, a code is on its way";

// The mail that carries a new code to `to`: Chinese first, English below.
mail::Message CertifyCodeMail(std::string_view to, std::string_view code);

}  // namespace service
