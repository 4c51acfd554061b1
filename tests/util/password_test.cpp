#include "util/password.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HashPassword, MakesCost10BcryptHashesThatVerify) {
  auto hash = HashPassword("secret1");
  ASSERT_TRUE(hash) << hash.error().Text();
  EXPECT_TRUE(hash->starts_with("$2b$10$")) << *hash;
  EXPECT_EQ(hash->size(), 60u);
  EXPECT_TRUE(CheckPasswordHash("secret1", *hash));
  EXPECT_FALSE(CheckPasswordHash("secret2", *hash));
  EXPECT_FALSE(CheckPasswordHash("", *hash));

  auto again = HashPassword("secret1");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *hash) << "each hash has its own salt";
}

TEST(HashPassword, RefusesMoreThan72Bytes) {
  struct Case {
    const char* name;
    std::string password;
    bool accepted;
  };
  std::string han72;
  for (int i = 0; i < 24; ++i) han72 += "密";  // three bytes each
  const Case cases[] = {
      {"empty", "", true},
      {"72 bytes", std::string(72, 'a'), true},
      {"73 bytes", std::string(73, 'a'), false},
      {"72 bytes in 24 characters", han72, true},
      {"75 bytes in 25 characters", han72 + "密", false},
  };
  for (const auto& c : cases) {
    auto hash = HashPassword(c.password);
    EXPECT_EQ(hash.has_value(), c.accepted) << c.name;
    if (hash) {
      EXPECT_TRUE(CheckPasswordHash(c.password, *hash)) << c.name;
    } else {
      EXPECT_EQ(hash.error().Text(), "bcrypt: password length exceeds 72 bytes") << c.name;
    }
  }
}

TEST(CheckPasswordHash, VerifiesHashesMadeElsewhere) {
  struct Case {
    const char* name;
    const char* password;
    const char* hash;
  };
  const Case cases[] = {
      // bcryptjs (an independent JavaScript implementation)
      {"$2a$ from bcryptjs", "correct horse", "$2a$10$8Vg1WvbCquvGkBBQ.sttaup9LSRm/3okMHS5yFAc07UbMVQ2.5PKS"},
      // Python's crypt module
      {"$2a$ from python", "correct horse", "$2a$10$N9qo8uLOickgx2ZMRZoMye7hLCKuEIm4BcKHuoCJsBy/5Q0NErxWS"},
      {"$2y$ from python", "Tr0ub4dor&3", "$2y$10$Ro0CUfOqk6cXEKf3dyaM7OSIR0mfddrM7XYYxjqJ3j5iXgnb.jP/C"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(CheckPasswordHash(c.password, c.hash)) << c.name;
    EXPECT_FALSE(CheckPasswordHash(std::string(c.password) + "!", c.hash)) << c.name;
  }
}

TEST(CheckPasswordHash, RejectsWhatIsNotAnAcceptedBcryptHash) {
  auto md5crypt = "$1$saltsalt$2vnaRpHa6Jxjz5n83ok8Z0";
  const char* hashes[] = {
      "",
      "secret1",
      md5crypt,
      "$2x$10$N9qo8uLOickgx2ZMRZoMye7hLCKuEIm4BcKHuoCJsBy/5Q0NErxWS",
      "$2a$10$N9qo8uLOickgx2ZMRZoMye7hLCKuEIm4BcKHuoCJsBy/5Q0NErxW",  // cut short
      "$2a$10$",
  };
  for (const char* hash : hashes) EXPECT_FALSE(CheckPasswordHash("correct horse", hash)) << hash;
  EXPECT_FALSE(CheckPasswordHash("secret1", "secret1")) << "a clear-text column never matches";
}

}  // namespace
