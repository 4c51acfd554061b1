/*
 * Tests the .env reader and the config loader. ParseDotEnv turns text into ordered key and value
 * pairs, LoadDotEnv copies pairs into the process environment only for names not already there,
 * and LoadConfig then reads PORT, DATABASE_URL and JWT_SECRET from that environment with defaults.
 * The tests change real environment variables with setenv and unsetenv, so each step sees what the
 * one before it left, and the order of calls inside a test matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "config/config.h"
#include "config/dotenv.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Returns the marker when getenv finds nothing, so an unset variable and one set to the empty
// string compare differently.
std::string EnvOr(const char* key, const char* absent = "<unset>") {
  const char* value = std::getenv(key);
  return value == nullptr ? absent : value;
}

class TempFile {
 public:
  // The name ends in the process id, so two test processes do not share a file, but two TempFile
  // objects alive at once in one process share one path.
  explicit TempFile(const std::string& content) {
    path_ = std::filesystem::temp_directory_path() / ("tarnvel-dotenv-" + std::to_string(::getpid()));
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the constructor returns.
    std::ofstream(path_) << content;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace

TEST(DotEnv, Format) {
  // Each line covers one rule of the format. Lines with no '=', a key starting with a digit, a key
  // with '-', or an unclosed single quote give no pair. Of the two DUP lines, the later value
  // wins.
  const std::string text =
      "\xEF\xBB\xBF# comment\n"
      "\n"
      "PLAIN=value\n"
      "export EXPORTED=yes\r\n"
      "  SPACED  =  spaced value   # trailing comment\n"
      "HASH=a#b\n"
      "ONLY_COMMENT= # nothing\n"
      "EMPTY=\n"
      "SINGLE='lit \\n $X # kept'  # gone\n"
      "DOUBLE=\"a\\nb \\\"q\\\" \\\\ \\x\"\n"
      "MULTI=\"line one\n"
      "line two\"\n"
      "not a pair\n"
      "1BAD=x\n"
      "BAD-KEY=x\n"
      "UNCLOSED='x\n"
      "DUP=first\n"
      "DUP=second\n"
      "URL=root:p@ss=w0rd@tcp(127.0.0.1:3306)/db?a=b&c=d\n"
      "LAST=no newline";
  const Pairs expected = {
      {"PLAIN", "value"},
      {"EXPORTED", "yes"},
      {"SPACED", "spaced value"},
      {"HASH", "a#b"},
      {"ONLY_COMMENT", ""},
      {"EMPTY", ""},
      {"SINGLE", "lit \\n $X # kept"},
      {"DOUBLE", "a\nb \"q\" \\ \\x"},
      {"MULTI", "line one\nline two"},
      {"DUP", "second"},
      {"URL", "root:p@ss=w0rd@tcp(127.0.0.1:3306)/db?a=b&c=d"},
      {"LAST", "no newline"},
  };
  EXPECT_EQ(ParseDotEnv(text), expected);
}

TEST(DotEnv, EnvironmentWinsEvenWhenEmpty) {
  setenv("TARNVEL_T_SET", "from-env", 1);
  setenv("TARNVEL_T_EMPTY", "", 1);
  unsetenv("TARNVEL_T_NEW");
  TempFile file("TARNVEL_T_SET=file\nTARNVEL_T_EMPTY=file\nTARNVEL_T_NEW=file\n");
  LoadDotEnv(file.Path());
  EXPECT_EQ(EnvOr("TARNVEL_T_SET"), "from-env");
  EXPECT_EQ(EnvOr("TARNVEL_T_EMPTY"), "");
  EXPECT_EQ(EnvOr("TARNVEL_T_NEW"), "file");

  // A missing file changes nothing and says nothing.
  LoadDotEnv("/nonexistent/dir/.env");
  EXPECT_EQ(EnvOr("TARNVEL_T_NEW"), "file");
}

// The three names are unset first so the defaults show. JWT_SECRET has no default and comes back
// empty.
TEST(Config, DefaultsAndEmptyValues) {
  unsetenv("PORT");
  unsetenv("DATABASE_URL");
  unsetenv("JWT_SECRET");
  Config config = LoadConfig();
  EXPECT_EQ(config.port, "8080");
  EXPECT_EQ(config.databaseURL,
            "root@tcp(127.0.0.1:3306)/tarnvel?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci");
  EXPECT_EQ(config.jwtSecret, "");

  // An empty PORT that .env cannot override still falls back to the default.
  setenv("PORT", "", 1);
  // PORT is already present (empty) when the file loads, so the file's 9000 is ignored. LoadConfig
  // then treats the empty value as absent and uses 8080.
  TempFile file("PORT=9000\nJWT_SECRET='s3cret'\n");
  LoadDotEnv(file.Path());
  config = LoadConfig();
  EXPECT_EQ(config.port, "8080");
  EXPECT_EQ(config.jwtSecret, "s3cret");

  // A non-empty PORT is taken as given, with no check that it is a number.
  setenv("PORT", "not-a-number", 1);
  setenv("DATABASE_URL", "u:p@unix(/tmp/s)/d", 1);
  config = LoadConfig();
  EXPECT_EQ(config.port, "not-a-number");
  EXPECT_EQ(config.databaseURL, "u:p@unix(/tmp/s)/d");

  EXPECT_EQ(GetEnv("TARNVEL_T_NEVER_SET", "fallback"), "fallback");
}
