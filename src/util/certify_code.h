#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "util/error.h"

// One-time codes that prove control of an e-mail address. Only their digest is stored.
inline constexpr std::string_view kCertifyCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr size_t kCertifyCodeLength = 10;
// How long a code stays valid; the statement that stores a code says the same in SQL.
inline constexpr std::chrono::minutes kCertifyCodeLifetime{15};

// 10 characters from the alphabet above, from the system's cryptographic random source.
Result<std::string> NewCertifyCode();

// Lower-case hex SHA-256 of the code text.
std::string CertifyCodeHash(std::string_view code);
