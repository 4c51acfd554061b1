/*
 * End-to-end tests of the account routes, run against one server process and one database that the
 * whole suite shares. The suite setup creates the database and starts the server once, and each
 * test first empties the users and certify_codes tables, so counts such as "exactly one user" hold
 * whatever ran before. Helpers register accounts through the route, decode a token's claims
 * without checking its signature, insert certify codes straight into the table as SHA-256 hashes,
 * and compare error bodies byte for byte. The tests cover registration, login, reset by code,
 * profile reads and updates, e-mail and password changes, the token middleware and the admin role
 * check.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/json_keys.h"
#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using testing_support::HttpResponse;
using testing_support::TestDatabase;
using testing_support::TestServer;
using Json = nlohmann::ordered_json;
using testing_support::Keys;

// Exact texts the server answers, compared whole by ExpectError, so any change in the server's
// wording must be made here too. By use: kNoUser answers an unknown identifier, kWrongPassword a
// wrong password, kRefused any code that is wrong, expired, spent or issued for another address,
// and kTooLong a password over bcrypt's 72-byte limit.
constexpr const char* kNoUser = "用户不存在，请检查用户名、昵称或邮箱是否正确";
constexpr const char* kWrongPassword = "密码错误，请重新输入";
constexpr const char* kRefused = "invalid or expired certify code";
constexpr const char* kTooLong = "bcrypt: password length exceeds 72 bytes";

// Reads the claims of a JWT without checking its signature. It takes the text between the first
// and second dots and maps the base64url alphabet to standard base64 ('-' to '+', '_' to '/'). It
// then pads to a multiple of four, because EVP_DecodeBlock only decodes whole groups of four
// characters.
Json TokenPayload(const std::string& token) {
  auto first = token.find('.');
  auto second = token.find('.', first + 1);
  std::string text = token.substr(first + 1, second - first - 1);
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // The outer modulo keeps a length that is already a multiple of four unpadded: size 12 gives (4
  // - 0) % 4 = 0. A 10-character segment gets (4 - 2) % 4 = 2.
  size_t pad = (4 - text.size() % 4) % 4;
  text.append(pad, '=');
  // Three bytes for every four characters is the most EVP_DecodeBlock writes.
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // EVP_DecodeBlock counts padding as zero bytes. A 10-character segment padded to 12 reports 9
  // bytes, but it holds only 60 bits, which is 7 bytes. Cutting `pad` bytes keeps the NULs out of
  // Json::parse.
  out.resize(static_cast<size_t>(n) - pad);
  return Json::parse(out);
}

class Accounts : public ::testing::Test {
 protected:
  // Raw static pointers keep the database and server alive across every test in the suite. With no
  // test database configured, Create returns null and no server is started, and SetUp then skips
  // each test.
  static void SetUpTestSuite() {
    db_ = TestDatabase::Create("accounts").release();
    if (db_ == nullptr) return;
    TestServer::Options options;
    options.dsn = db_->Dsn();
    srv_ = TestServer::Start(options).release();
  }
  // Deletes in reverse order of creation, and nulls the pointers so a later run of the suite
  // starts from the unconfigured state.
  static void TearDownTestSuite() {
    delete srv_;
    delete db_;
    srv_ = nullptr;
    db_ = nullptr;
  }

  // The server and database are shared, so this wipe is what isolates the tests from one another.
  void SetUp() override {
    if (db_ == nullptr) GTEST_SKIP() << "no test database configured";
    db_->Exec("DELETE FROM users;\nDELETE FROM certify_codes;");
  }

  static TestDatabase& Db() { return *db_; }
  static const TestServer& Srv() { return *srv_; }

  // An account made through the route, with its token.
  struct Account {
    int64_t id = 0;
    std::string token;
  };
  Account Register(const std::string& username, const std::string& password = "secret123") {
    auto res = Srv().PostJson("/auth/register", {{"username", username},
                                                 {"email", username + "@example.com"},
                                                 {"password", password},
                                                 {"email_password", "x"},
                                                 {"certify_password", "x"}});
    EXPECT_EQ(res.status, 200) << res.body;
    Account account;
    account.token = res.Json()["JWT token"].get<std::string>();
    account.id = TokenPayload(account.token)["user_id"].get<int64_t>();
    return account;
  }

  // Sends the identifier in the single username_or_email field, which may hold a user name, a
  // nickname or an e-mail address.
  HttpResponse Login(const std::string& identifier, const std::string& password) {
    return Srv().PostJson("/auth/login", {{"username_or_email", identifier}, {"password", password}});
  }

  // A live code for the address, as the operator tool stores it.
  void IssueCode(const std::string& email, const std::string& code) {
    Db().Exec("INSERT INTO certify_codes (email, code_hash, expires_at, created_at) VALUES ('" + email +
              "', SHA2('" + code + "', 256), DATE_ADD(NOW(), INTERVAL 15 MINUTE), NOW())");
  }

  // The reset code travels in the certify_password field.
  HttpResponse Reset(const std::string& email, const std::string& newPassword, const std::string& code) {
    return Srv().PostJson("/auth/forgot-password",
                          {{"email", email}, {"new_password", newPassword}, {"certify_password", code}});
  }

  // Returns the stored hash, or an empty string if there is no row. Tests compare it before and
  // after refused requests to show the password was not touched.
  std::string PasswordOf(int64_t id) {
    return Db().QueryText("SELECT password FROM users WHERE id = " + std::to_string(id)).value_or("");
  }

  // The expected body is the serialized ordered JSON {"message":...,"data":null}, so key order and
  // the null data field must both match exactly.
  static void ExpectError(const HttpResponse& res, int status, const std::string& message) {
    EXPECT_EQ(res.status, status) << res.body;
    EXPECT_EQ(res.body, Json({{"message", message}, {"data", nullptr}}).dump()) << res.body;
  }

  // Inline static members need no definition outside the class.
  static inline TestDatabase* db_ = nullptr;
  static inline TestServer* srv_ = nullptr;
};

// ---- registration ----

TEST_F(Accounts, RegisterAnswersATokenForTheNewAccount) {
  // The two extra fields accept any value; only their absence is refused (see RegisterRefusals).
  auto res = Srv().PostJson("/auth/register", {{"username", "alice"},
                                               {"email", "alice@example.com"},
                                               {"password", "abcdef"},
                                               {"email_password", "anything"},
                                               {"certify_password", "anything"}});
  ASSERT_EQ(res.status, 200) << res.body;
  auto body = res.Json();
  EXPECT_EQ(Keys(body), (std::vector<std::string>{"JWT token", "message"}));
  EXPECT_EQ(body["message"], "Registration successful");

  int64_t id = Db().QueryInt("SELECT id FROM users WHERE username = 'alice'");
  auto claims = TokenPayload(body["JWT token"].get<std::string>());
  EXPECT_EQ(Keys(claims), (std::vector<std::string>{"user_id", "username", "role", "exp", "iat"}));
  EXPECT_EQ(claims["user_id"], id);
  EXPECT_EQ(claims["username"], "alice");
  EXPECT_EQ(claims["role"], "user");
  // Tokens live 86400 seconds, which is one day.
  EXPECT_EQ(claims["exp"].get<int64_t>() - claims["iat"].get<int64_t>(), 86400);

  auto row = Db().Query("SELECT nickname, email, role, avatar, description, face_photo FROM users WHERE id = " +
                        std::to_string(id));
  ASSERT_EQ(row.size(), 1u);
  // A new account's nickname defaults to its user name, its role is "user", and the three optional
  // columns hold empty strings, not NULL.
  EXPECT_EQ(row[0], (std::vector<std::optional<std::string>>{"alice", "alice@example.com", "user", "", "", ""}));
  // The prefix marks a bcrypt hash of cost 10.
  EXPECT_TRUE(PasswordOf(id).starts_with("$2b$10$"));
  EXPECT_EQ(Srv().GetAuth("/users/profile", body["JWT token"].get<std::string>()).status, 200);
}

TEST_F(Accounts, RegisterTakesAUrlEncodedForm) {
  auto res = Srv().Request("POST", "/auth/register",
                           "username=bob&email=bob%40example.com&password=secret1&email_password=a&certify_password=b",
                           {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM users WHERE username = 'bob' AND email = 'bob@example.com'"), 1);
}

TEST_F(Accounts, RegisterRefusals) {
  // An existing account gives the two duplicate cases something to clash with.
  Register("taken");
  Json valid = {{"username", "newbie"},
                {"email", "newbie@example.com"},
                {"password", "secret1"},
                {"email_password", "a"},
                {"certify_password", "b"}};
  // Copies the valid body and changes one field: a null value removes the key, anything else
  // replaces it. Each case therefore differs from a valid request in one field only.
  auto with = [&](const std::string& key, Json value) {
    Json body = valid;
    if (value.is_null()) {
      body.erase(key);
    } else {
      body[key] = value;
    }
    return body;
  };
  struct Case {
    const char* name;
    Json body;
    std::string message;
  };
  const Case cases[] = {
      {"no username", with("username", nullptr), "Invalid request data"},
      {"empty username", with("username", ""), "Invalid request data"},
      {"malformed e-mail", with("email", "not-an-address"), "Invalid request data"},
      {"five-character password", with("password", "12345"), "Invalid request data"},
      {"no email_password", with("email_password", nullptr), "Invalid request data"},
      {"no certify_password", with("certify_password", nullptr), "Invalid request data"},
      {"user name taken", with("username", "taken"), "username already exists"},
      {"e-mail taken", with("email", "taken@example.com"), "email already exists"},
      {"password of 73 bytes", with("password", std::string(73, 'p')), kTooLong},
  };
  // A five-character password is refused here, while the six-character "abcdef" succeeded above,
  // so six is the shortest accepted. The 73-byte case is one byte over bcrypt's limit, and its
  // message comes back as the hashing error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectError(Srv().PostJson("/auth/register", c.body), 400, c.message);
  }
  ExpectError(Srv().Request("POST", "/auth/register", "{not json", {{"Content-Type", "application/json"}}), 400,
              "Invalid request data");
  // Only the "taken" account remains.
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM users"), 1) << "a refused registration leaves no row";
}

// ---- login ----

TEST_F(Accounts, LoginByUserNameNicknameOrEmail) {
  auto alice = Register("alice", "alicepw1");
  // The nickname is set straight in the table, so the login must resolve the nickname from stored
  // data.
  Db().Exec("UPDATE users SET nickname = 'Ally' WHERE username = 'alice'");
  for (const char* identifier : {"alice", "Ally", "alice@example.com"}) {
    auto res = Login(identifier, "alicepw1");
    ASSERT_EQ(res.status, 200) << identifier << ": " << res.body;
    auto body = res.Json();
    EXPECT_EQ(Keys(body), (std::vector<std::string>{"JWT token", "message"}));
    EXPECT_EQ(body["message"], "1");
    auto claims = TokenPayload(body["JWT token"].get<std::string>());
    EXPECT_EQ(claims["user_id"], alice.id);
    EXPECT_EQ(claims["username"], "alice");
  }
  // The identifier is logged, but the password text never reaches the server's stderr.
  EXPECT_NE(Srv().Stderr().find("Login attempt: username_or_email=Ally"), std::string::npos);
  EXPECT_EQ(Srv().Stderr().find("alicepw1"), std::string::npos) << "a password reached the log";
}

TEST_F(Accounts, LoginRefusals) {
  Register("alice", "alicepw1");
  auto odd = Register("bob", "bobpw123");
  // Bob's user name now contains '@'. The "an \"@\" means e-mail only" case shows such an
  // identifier is looked up only as an address, so even the right password gets kNoUser.
  Db().Exec("UPDATE users SET username = 'at@name' WHERE username = 'bob'");
  struct Case {
    const char* name;
    Json body;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"wrong password", {{"username_or_email", "alice"}, {"password", "nope"}}, 401, kWrongPassword},
      {"unknown name", {{"username_or_email", "nobody"}, {"password", "x"}}, 401, kNoUser},
      {"unknown e-mail", {{"username_or_email", "nobody@example.com"}, {"password", "x"}}, 401, kNoUser},
      {"an \"@\" means e-mail only", {{"username_or_email", "at@name"}, {"password", "bobpw123"}}, 401, kNoUser},
      {"no password", {{"username_or_email", "alice"}}, 400, "Invalid request data"},
      {"no identifier", {{"password", "alicepw1"}}, 400, "Invalid request data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectError(Srv().PostJson("/auth/login", c.body), c.status, c.message);
  }
  EXPECT_NE(Srv().Stderr().find(std::string("Login error: ") + kWrongPassword), std::string::npos);
}

// Dave's nickname equals Carol's user name. Login "carol" must pick Carol's account, so Dave's
// password under that identifier is a wrong password, not a login as Dave.
TEST_F(Accounts, LoginPrefersTheUserNameOverAnotherUsersNickname) {
  auto carol = Register("carol", "carolpw1");
  Register("dave", "davepw12");
  Db().Exec("UPDATE users SET nickname = 'carol' WHERE username = 'dave'");
  auto res = Login("carol", "carolpw1");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(TokenPayload(res.Json()["JWT token"].get<std::string>())["user_id"], carol.id);
  ExpectError(Login("carol", "davepw12"), 401, kWrongPassword);
}

// ---- password reset and certify codes ----

TEST_F(Accounts, ResetWithACodeWorksOnce) {
  auto alice = Register("alice", "oldpass1");
  IssueCode("alice@example.com", "ABCDEFGH23");
  // A one-character new password is accepted here, though registration demands six.
  auto res = Reset("alice@example.com", "n", "ABCDEFGH23");  // no length rule on the new password
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.body, R"({"message":"Password reset successful"})");
  EXPECT_EQ(Login("alice", "n").status, 200);
  ExpectError(Login("alice", "oldpass1"), 401, kWrongPassword);
  // A successful reset stamps used_at on the code, and the second use below is refused.
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM certify_codes WHERE used_at IS NOT NULL"), 1);

  ExpectError(Reset("alice@example.com", "other1", "ABCDEFGH23"), 400, kRefused);
  EXPECT_EQ(Login("alice", "n").status, 200);
}

TEST_F(Accounts, ResetRefusals) {
  auto alice = Register("alice", "oldpass1");
  Register("bob");
  // Sets up three codes: Bob's, an expired one for Alice (pushed a minute into the past) and a
  // valid one for Alice. Every case must be refused without changing Alice's hash.
  IssueCode("bob@example.com", "BOBCODE234");
  IssueCode("alice@example.com", "OLDCODE234");
  Db().Exec("UPDATE certify_codes SET expires_at = DATE_SUB(NOW(), INTERVAL 1 MINUTE) WHERE code_hash = "
            "SHA2('OLDCODE234', 256)");
  IssueCode("alice@example.com", "GOODCODE23");
  const std::string before = PasswordOf(alice.id);

  struct Case {
    const char* name;
    Json body;
    std::string message;
  };
  // An unknown address gets "user not found" even with a live code. The lower-case case shows
  // codes are matched exactly, because a differently spelled code hashes differently. A valid code
  // does not save a 73-byte new password.
  const Case cases[] = {
      {"unknown address", {{"email", "ghost@example.com"}, {"new_password", "x"}, {"certify_password", "GOODCODE23"}},
       "user not found"},
      {"code of another address",
       {{"email", "alice@example.com"}, {"new_password", "x"}, {"certify_password", "BOBCODE234"}}, kRefused},
      {"expired code", {{"email", "alice@example.com"}, {"new_password", "x"}, {"certify_password", "OLDCODE234"}},
       kRefused},
      {"lower-case spelling", {{"email", "alice@example.com"}, {"new_password", "x"}, {"certify_password", "goodcode23"}},
       kRefused},
      {"new password of 73 bytes",
       {{"email", "alice@example.com"}, {"new_password", std::string(73, 'p')}, {"certify_password", "GOODCODE23"}},
       kTooLong},
      {"no certify value", {{"email", "alice@example.com"}, {"new_password", "x"}}, "Invalid request data"},
      {"no new password", {{"email", "alice@example.com"}, {"certify_password", "GOODCODE23"}}, "Invalid request data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectError(Srv().PostJson("/auth/forgot-password", c.body), 400, c.message);
  }
  EXPECT_EQ(PasswordOf(alice.id), before);
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM certify_codes WHERE email = 'bob@example.com' AND used_at IS NULL"),
            1)
      << "another address's code is not spent by a refusal";
}

// Two live codes, then four wrong ones: the codes still work, as the successful reset with the
// first code shows.
TEST_F(Accounts, FiveRefusalsVoidEveryOutstandingCode) {
  Register("alice", "oldpass1");
  IssueCode("alice@example.com", "FIRSTCODE2");
  IssueCode("alice@example.com", "SECONDCODE");
  for (int i = 0; i < 4; ++i) ExpectError(Reset("alice@example.com", "x", "WRONGCODE" + std::to_string(i)), 400, kRefused);
  // Four refusals leave the codes usable.
  EXPECT_EQ(Reset("alice@example.com", "newpass1", "FIRSTCODE2").status, 200);

  // The fifth refusal brings the second code's failed_attempts to 5 (four before plus this one),
  // so the success in between did not reset the count. That correct, unexpired code is then
  // refused, and the password stays newpass1.
  ExpectError(Reset("alice@example.com", "x", "WRONGCODE9"), 400, kRefused);
  EXPECT_EQ(Db().QueryInt("SELECT failed_attempts FROM certify_codes WHERE code_hash = SHA2('SECONDCODE', 256)"), 5);
  ExpectError(Reset("alice@example.com", "newpass2", "SECONDCODE"), 400, kRefused);
  EXPECT_EQ(Login("alice", "newpass1").status, 200);
}

// Four threads use one code at once; exactly one must succeed and three must be refused. Three
// rounds, each with a fresh code, repeat the race. Each thread writes only its own status slot,
// and all are joined before the counts are read.
TEST_F(Accounts, ConcurrentUsesOfOneCodeSucceedOnce) {
  Register("alice", "oldpass1");
  for (int round = 0; round < 3; ++round) {
    const std::string code = "RACECODE" + std::to_string(round) + "A";
    IssueCode("alice@example.com", code);
    std::vector<int> statuses(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < statuses.size(); ++i) {
      threads.emplace_back([&, i] { statuses[i] = Reset("alice@example.com", "racer" + std::to_string(i), code).status; });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1) << "round " << round;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 400), 3) << "round " << round;
  }
}

// The whole road with the operator tool: a code from tarnvel-admin resets the password once, and
// a promoted account gets the admin routes with its next token.
TEST_F(Accounts, OperatorToolCodesAndPromotion) {
  // Runs the operator binary against the test database, passing DATABASE_URL and discarding
  // stderr. It collects stdout through popen and expects exit status 0.
  auto admin = [&](const std::string& args) {
    std::string command = "DATABASE_URL='" + Db().Dsn() + "' " + TARNVEL_ADMIN_BIN + " " + args + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buf[256];
      while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
      EXPECT_EQ(::pclose(pipe), 0) << args;
    }
    return out;
  };
  Register("alice", "oldpass1");
  std::string code = admin("certify-code alice@example.com");
  // Eleven characters is a ten-character code plus the trailing newline, which pop_back removes.
  ASSERT_EQ(code.size(), 11u) << code;
  code.pop_back();
  EXPECT_EQ(Reset("alice@example.com", "newpass1", code).status, 200);
  ExpectError(Reset("alice@example.com", "newpass2", code), 400, kRefused);

  // The role is read at login, so the token issued after promotion carries "admin". The check only
  // asserts the admin route no longer answers 403.
  admin("promote alice");
  auto login = Login("alice", "newpass1");
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string token = login.Json()["JWT token"].get<std::string>();
  EXPECT_EQ(TokenPayload(token)["role"], "admin");
  EXPECT_NE(Srv().GetAuth("/admin/pending", token).status, 403);
}

// ---- profile ----

TEST_F(Accounts, ProfileIsTheUserRecordWithoutTheHash) {
  // The profile is the ten user columns without the password hash. created_at must be RFC 3339
  // with either Z or a numeric offset.
  auto alice = Register("alice");
  auto res = Srv().GetAuth("/users/profile", alice.token);
  ASSERT_EQ(res.status, 200) << res.body;
  auto body = res.Json();
  EXPECT_EQ(Keys(body), (std::vector<std::string>{"id", "username", "nickname", "email", "avatar", "description",
                                                  "face_photo", "role", "created_at", "updated_at"}));
  EXPECT_EQ(body["id"], alice.id);
  EXPECT_EQ(body["nickname"], "alice");
  EXPECT_EQ(body["avatar"], "");
  EXPECT_EQ(body["role"], "user");
  const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))");
  EXPECT_TRUE(std::regex_match(body["created_at"].get<std::string>(), rfc3339)) << body["created_at"];
  EXPECT_EQ(res.body.find("$2b$"), std::string::npos);

  // NULL optional columns are answered as empty strings.
  Db().Exec("UPDATE users SET avatar = NULL, description = NULL, face_photo = NULL WHERE id = " +
            std::to_string(alice.id));
  body = Srv().GetAuth("/users/profile", alice.token).Json();
  EXPECT_EQ(body["avatar"], "");
  EXPECT_EQ(body["description"], "");
  EXPECT_EQ(body["face_photo"], "");
}

TEST_F(Accounts, RoutesOfAnAccountThatIsGoneAnswer404AndChangeNothing) {
  // Validly signed for an id with no row, so every protected route below must answer 404. The
  // route path "new_passward" is as the server registers it.
  const std::string token = Srv().Token(999999, "ghost");
  ExpectError(Srv().GetAuth("/users/profile", token), 404, "User not found");
  ExpectError(Srv().PostJson("/users/update", {{"nickname", "x"}}, token), 404, "User not found");
  ExpectError(Srv().PostJson("/users/profile/new_email",
                             {{"name", "ghost"}, {"password", "x"}, {"new_email", "g@example.com"}, {"code", "C"}}, token),
              404, "User not found");
  ExpectError(Srv().PostJson("/users/profile/new_passward",
                             {{"name", "ghost"}, {"email", "g@example.com"}, {"new_passward", "x"}, {"code", "C"}},
                             token),
              404, "User not found");
}

TEST_F(Accounts, UpdateProfileAppliesTheFieldRules) {
  auto alice = Register("alice");
  const std::string id = std::to_string(alice.id);
  // Known values and an old updated_at let the checks below see which fields a partial update
  // keeps.
  Db().Exec("UPDATE users SET nickname = 'Al', avatar = 'a.png', description = 'hi', face_photo = 'f.png', "
            "updated_at = '2020-01-02 03:04:05' WHERE id = " + id);

  // Only description is sent. Nickname and face_photo are kept, but avatar comes back and is
  // stored as "", so an omitted avatar is cleared while the other omitted fields are not.
  auto res = Srv().PostJson("/users/update", {{"description", "new words"}}, alice.token);
  ASSERT_EQ(res.status, 200) << res.body;
  auto body = res.Json();
  EXPECT_EQ(Keys(body), (std::vector<std::string>{"message", "user"}));
  EXPECT_EQ(body["message"], "Profile updated successfully");
  EXPECT_EQ(Keys(body["user"]).size(), 10u);
  EXPECT_EQ(body["user"]["nickname"], "Al");
  EXPECT_EQ(body["user"]["avatar"], "");
  EXPECT_EQ(body["user"]["description"], "new words");
  EXPECT_EQ(body["user"]["face_photo"], "f.png");
  // The answer keeps the time read before the update; the row has the new one.
  EXPECT_TRUE(body["user"]["updated_at"].get<std::string>().starts_with("2020-01-02T03:04:05"));
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM users WHERE updated_at > '2020-01-02 03:04:05' AND id = " + id), 1);
  EXPECT_EQ(Db().Query("SELECT nickname, avatar, description, face_photo FROM users WHERE id = " + id)[0],
            (std::vector<std::optional<std::string>>{"Al", "", "new words", "f.png"}));

  res = Srv().PostJson("/users/update", {{"nickname", "Alice"}, {"avatar", "b.png"}, {"face_photo", "g.png"}},
                       alice.token);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Db().Query("SELECT nickname, avatar, description, face_photo FROM users WHERE id = " + id)[0],
            (std::vector<std::optional<std::string>>{"Alice", "b.png", "new words", "g.png"}));

  // An empty object clears avatar again and keeps the other three fields.
  EXPECT_EQ(Srv().PostJson("/users/update", Json::object(), alice.token).status, 200);
  EXPECT_EQ(Db().Query("SELECT nickname, avatar, description, face_photo FROM users WHERE id = " + id)[0],
            (std::vector<std::optional<std::string>>{"Alice", "", "new words", "g.png"}));

  ExpectError(Srv().Request("POST", "/users/update", "{oops",
                            {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + alice.token}}),
              400, "Invalid request data");
}

// ---- e-mail change ----

TEST_F(Accounts, EmailChangeNeedsNamePasswordAndACodeForTheNewAddress) {
  // Failed e-mail changes answer 500, not 400. The name is matched exactly ("Alice" fails), and
  // the code must be issued for the new address, not the current one.
  auto alice = Register("alice", "alicepw1");
  Register("bob");
  IssueCode("new@example.com", "NEWADDR234");
  IssueCode("alice@example.com", "OWNADDR234");
  auto change = [&](const std::string& name, const std::string& password, const std::string& email,
                    const std::string& code) {
    return Srv().PostJson("/users/profile/new_email",
                          {{"name", name}, {"password", password}, {"new_email", email}, {"code", code}}, alice.token);
  };
  ExpectError(change("Alice", "alicepw1", "new@example.com", "NEWADDR234"), 500, "invalid username");
  ExpectError(change("alice", "wrongpw1", "new@example.com", "NEWADDR234"), 500, "invalid password");
  ExpectError(change("alice", "alicepw1", "new@example.com", "OWNADDR234"), 500, kRefused);
  // Moving to the account's own current address, or to Bob's, is refused as a duplicate, even with
  // a live code for it.
  ExpectError(change("alice", "alicepw1", "alice@example.com", "OWNADDR234"), 500, "email already exists");
  IssueCode("bob@example.com", "BOBADDR234");
  ExpectError(change("alice", "alicepw1", "bob@example.com", "BOBADDR234"), 500, "email already exists");
  ExpectError(Srv().PostJson("/users/profile/new_email", {{"name", "alice"}, {"password", "alicepw1"}}, alice.token),
              400, "Invalid request data");
  // None of the refusals changed the stored address.
  EXPECT_EQ(Db().QueryText("SELECT email FROM users WHERE id = " + std::to_string(alice.id)), "alice@example.com");

  auto res = change("alice", "alicepw1", "new@example.com", "NEWADDR234");
  ASSERT_EQ(res.status, 200) << res.body;
  auto body = res.Json();
  EXPECT_EQ(Keys(body), (std::vector<std::string>{"message", "user"}));
  EXPECT_EQ(body["message"], "Email updated successfully");
  EXPECT_EQ(body["user"]["email"], "new@example.com");
  EXPECT_EQ(res.body.find("$2b$"), std::string::npos);
  EXPECT_EQ(Db().QueryText("SELECT email FROM users WHERE id = " + std::to_string(alice.id)), "new@example.com");
  // After the change, the new address works as a login identifier.
  EXPECT_EQ(Login("new@example.com", "alicepw1").status, 200);
}

// ---- password change ----

TEST_F(Accounts, PasswordChangeNeedsNameEmailAndACodeForTheOwnAddress) {
  auto alice = Register("alice", "alicepw1");
  IssueCode("other@example.com", "OTHERADDR2");
  IssueCode("alice@example.com", "OWNADDR234");
  auto change = [&](const std::string& name, const std::string& email, const std::string& password,
                    const std::string& code) {
    return Srv().PostJson("/users/profile/new_passward",
                          {{"name", name}, {"email", email}, {"new_passward", password}, {"code", code}}, alice.token);
  };
  const std::string before = PasswordOf(alice.id);
  ExpectError(change("alice", "Alice@example.com", "p", "OWNADDR234"), 500, "invalid username or email");
  ExpectError(change("alicia", "alice@example.com", "p", "OWNADDR234"), 500, "invalid username or email");
  ExpectError(change("alice", "alice@example.com", "p", "OTHERADDR2"), 500, kRefused);
  ExpectError(Srv().PostJson("/users/profile/new_passward",
                             {{"name", "alice"}, {"email", "alice@example.com"}, {"new_password", "p"}, {"code", "C"}},
                             alice.token),
              400, "Invalid request data");
  EXPECT_EQ(PasswordOf(alice.id), before);

  // A separate code for the 73-byte case keeps OWNADDR234 live for the successful change below.
  IssueCode("alice@example.com", "LONGPASS23");
  ExpectError(change("alice", "alice@example.com", std::string(73, 'p'), "LONGPASS23"), 500, kTooLong);
  EXPECT_EQ(PasswordOf(alice.id), before);

  auto res = change("alice", "alice@example.com", "p", "OWNADDR234");
  ASSERT_EQ(res.status, 200) << res.body;
  auto body = res.Json();
  EXPECT_EQ(body["message"], "Password updated successfully");
  EXPECT_EQ(body["user"]["username"], "alice");
  EXPECT_EQ(res.body.find("$2b$"), std::string::npos);
  EXPECT_EQ(Login("alice", "p").status, 200);
  ExpectError(Login("alice", "alicepw1"), 401, kWrongPassword);

  // Only the misspelled route exists; the correctly spelled path is not found.
  EXPECT_EQ(Srv().PostJson("/users/profile/new_password", Json::object(), alice.token).status, 404);
}

// Logout answers success but does not revoke the token.
TEST_F(Accounts, LogoutLeavesTheTokenValid) {
  auto alice = Register("alice");
  auto res = Srv().PostJson("/users/logout", Json::object(), alice.token);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"message":"Logout successful"})");
  EXPECT_EQ(Srv().GetAuth("/users/profile", alice.token).status, 200);
}

// ---- access middleware ----

TEST_F(Accounts, TokenChecksOnProtectedRoutes) {
  auto alice = Register("alice");
  // Tokens are signed with the same secret as the server's own, so only the changed header or
  // claim decides each case.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
  Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  Json payload = {{"user_id", alice.id}, {"username", "alice"}, {"role", "user"}, {"exp", now + 600}, {"iat", now}};
  auto sign = [&](Json h, Json p, const char* alg) { return testing_support::SignToken(h, p, "test-secret-key", alg); };
  Json expired = payload;
  expired["exp"] = now - 1;
  Json textID = payload;
  textID["user_id"] = std::to_string(alice.id);

  struct Case {
    const char* name;
    testing_support::Headers headers;
    int status;
    std::string message;
  };
  // The header may carry a bare token or a "Bearer " prefix, but lower-case "bearer" fails. HS512
  // under the same key is accepted, while alg "none", a user_id sent as text and an exp one second
  // past are refused.
  const Case cases[] = {
      {"no header", {}, 401, "Authorization header required"},
      {"bare token", {{"Authorization", alice.token}}, 200, ""},
      {"Bearer token", {{"Authorization", "Bearer " + alice.token}}, 200, ""},
      {"lower-case bearer", {{"Authorization", "bearer " + alice.token}}, 401, "Invalid token"},
      {"garbage", {{"Authorization", "Bearer abc"}}, 401, "Invalid token"},
      {"expired", {{"Authorization", "Bearer " + sign(header, expired, "HS256")}}, 401, "Invalid token"},
      {"HS512 under the same key",
       {{"Authorization", "Bearer " + sign({{"alg", "HS512"}, {"typ", "JWT"}}, payload, "HS512")}}, 200, ""},
      {"alg none", {{"Authorization", "Bearer " + sign({{"alg", "none"}, {"typ", "JWT"}}, payload, "none")}}, 401,
       "Invalid token"},
      {"user_id as text", {{"Authorization", "Bearer " + sign(header, textID, "HS256")}}, 401, "Invalid token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = Srv().Get("/users/profile", c.headers);
    // Accepted cases must also resolve to Alice's own record.
    if (c.status == 200) {
      EXPECT_EQ(res.status, 200) << res.body;
      EXPECT_EQ(res.Json()["id"], alice.id);
    } else {
      ExpectError(res, c.status, c.message);
    }
  }
}

TEST_F(Accounts, AdminRoutesNeedTheAdminRole) {
  // The probe sends a bare admin token; a 404 means this build has no admin route, so the test is
  // skipped.
  auto probe = Srv().Get("/admin/pending", {{"Authorization", Srv().Token(1, "root", "admin")}});
  if (probe.status == 404) GTEST_SKIP() << "no /admin route registered in this build";
  auto alice = Register("alice");
  ExpectError(Srv().Get("/admin/pending"), 401, "Authorization header required");
  ExpectError(Srv().GetAuth("/admin/pending", alice.token), 403, "Admin access required");
  // The role check is case-sensitive: "Admin" is refused with 403.
  ExpectError(Srv().GetAuth("/admin/pending", Srv().Token(alice.id, "alice", "Admin")), 403, "Admin access required");
  EXPECT_NE(Srv().GetAuth("/admin/pending", Srv().Token(alice.id, "alice", "admin")).status, 403);
}

}  // namespace
