#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

// bcrypt with cost 10. Longer than 72 bytes is refused rather than silently cut, since bcrypt
// would ignore the rest: "bcrypt: password length exceeds 72 bytes".
Result<std::string> HashPassword(std::string_view password);

// True when the password matches a "$2a$", "$2b$" or "$2y$" hash.
bool CheckPasswordHash(std::string_view password, std::string_view hash);
