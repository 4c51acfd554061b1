/*
 * End-to-end tests for the mail sent by `POST /auth/certify-code`. One suite-wide server sends
 * through an `SmtpSink` on loopback, and tests read the captured messages back as JSON holding
 * recipients, headers and the text and html parts. They check the sender, subject and bilingual
 * body, that only a SHA-256 digest of the code is stored, and that the code resets a password
 * once. The settings tests start their own servers to check delivery into a folder and the
 * start-up checks on `SMTP_URL`, `SMTP_FROM` and `MAIL_DIR`. The sink collects messages from every
 * test in the suite, so checks filter by recipient or compare against a count taken beforehand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/smtp_sink.h"
#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using testing_support::HttpResponse;
using testing_support::SmtpSink;
using testing_support::TestDatabase;
using testing_support::TestServer;
using Json = nlohmann::ordered_json;

// Every accepted address gets exactly this body, whether or not an account uses it.
constexpr const char* kOnItsWay = R"({"message":"if the address can receive mail, a code is on its way","data":null})";
constexpr const char* kInvalid = R"({"message":"Invalid request data","data":null})";
constexpr const char* kSender = "codes@tarnvel.example";
constexpr const char* kSubject = "您的验证码 / Your verification code";

// The code in a mail: ten characters of the certify-code alphabet.
std::string CodeIn(const std::string& text) {
  // Compiled once. `regex_search` returns the first run of ten allowed characters, or an empty
  // string when there is none, so callers assert the result is non-empty.
  static const std::regex kCode("[A-HJ-NP-Z2-9]{10}");
  std::smatch match;
  return std::regex_search(text, match, kCode) ? match.str() : std::string();
}

// One server that mails through a real SMTP server on loopback.
class CertifyMail : public ::testing::Test {
 protected:
  // If no database can be created, the sink and server are never started and stay null. Each
  // test's `SetUp` then runs `TARNVEL_REQUIRE_DB` on that null before the test body can use them.
  static void SetUpTestSuite() {
    db_ = TestDatabase::Create("certify_mail").release();
    if (db_ == nullptr) return;
    sink_ = SmtpSink::Start().release();
    srv_ = TestServer::Start({.dsn = db_->Dsn(), .env = {{"SMTP_URL", sink_->Url()}, {"SMTP_FROM", kSender}}})
               .release();
  }
  static void TearDownTestSuite() {
    // The server is deleted before the sink and database it was started with.
    delete srv_;
    delete sink_;
    delete db_;
  }
  void SetUp() override { TARNVEL_REQUIRE_DB(db_); }

  static HttpResponse AskWith(const Json& body) { return srv_->PostJson("/auth/certify-code", body); }
  static HttpResponse Ask(const std::string& email) { return AskWith(Json{{"email", email}}); }
  static HttpResponse Reset(const std::string& email, const std::string& password, const std::string& code) {
    return srv_->PostJson("/auth/forgot-password",
                          {{"email", email}, {"new_password", password}, {"certify_password", code}});
  }
  // The messages for one recipient, once `count` of them have arrived.
  static std::vector<nlohmann::json> MailTo(const std::string& email, size_t count = 1) {
    std::vector<nlohmann::json> found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
      found.clear();
      for (auto& m : sink_->Messages()) {
        if (m["rcpt_tos"] == nlohmann::json::array({email})) found.push_back(m);
      }
      if (found.size() >= count || std::chrono::steady_clock::now() > deadline) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static inline TestDatabase* db_ = nullptr;
  static inline SmtpSink* sink_ = nullptr;
  static inline TestServer* srv_ = nullptr;
};

// The mail reaches the address from the configured sender, reads well in both languages, and its
// code resets the password once.
TEST_F(CertifyMail, TheMailedCodeResetsThePasswordOnce) {
  db_->AddUser("alice", "user", "old-pass");
  auto res = Ask("alice@example.com");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, kOnItsWay);

  auto mails = MailTo("alice@example.com");
  ASSERT_EQ(mails.size(), 1u);
  auto mail = mails[0];
  EXPECT_EQ(mail["mail_from"], kSender);
  EXPECT_EQ(mail["headers"]["from"], kSender);
  EXPECT_EQ(mail["headers"]["to"], "alice@example.com");
  EXPECT_EQ(mail["subject"], kSubject);
  EXPECT_EQ(mail["content_type"], "multipart/alternative");
  EXPECT_EQ(mail["defects"], nlohmann::json::array()) << mail["raw"];
  EXPECT_TRUE(mail["headers"].contains("date") && mail["headers"].contains("message-id")) << mail["headers"];
  const std::string text = mail["text"].get<std::string>();
  const std::string html = mail["html"].get<std::string>();
  const std::string code = CodeIn(text);
  ASSERT_FALSE(code.empty()) << text;
  EXPECT_NE(html.find(code), std::string::npos) << html;
  for (const char* words : {"15 分钟", "请忽略", "15 minutes", "ignore"}) {
    EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
    EXPECT_NE(html.find(words), std::string::npos) << words << " in\n" << html;
  }
  EXPECT_LT(text.find("验证码"), text.find("verification code")) << "Chinese first";

  // Only the digest is stored, as for the operator's codes.
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM certify_codes WHERE email = 'alice@example.com' AND code_hash = "
                          "SHA2('" + code + "', 256) AND expires_at > NOW() + INTERVAL 14 MINUTE"),
            1);
  // No log line carries the code.
  EXPECT_EQ(srv_->Stderr().find(code), std::string::npos);

  auto reset = Reset("alice@example.com", "new-pass", code);
  EXPECT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(srv_->PostJson("/auth/login", {{"username_or_email", "alice"}, {"password", "new-pass"}}).status, 200);
  // A code that has been used once is refused with 400 on reuse.
  auto again = Reset("alice@example.com", "third-pass", code);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.Json()["message"], "invalid or expired certify code");
}

// Whether an account has the address cannot be told from the answer: both get the same answer and
// a mail (a new address needs a code for the e-mail change).
TEST_F(CertifyMail, KnownAndUnknownAddressesAreAnsweredAlike) {
  db_->AddUser("bob");
  auto known = Ask("bob@example.com");
  auto unknown = Ask("nobody-here@example.com");
  EXPECT_EQ(known.status, unknown.status);
  EXPECT_EQ(known.body, unknown.body);
  // Only the date and the request's own id may differ.
  auto headers = [](HttpResponse res) {
    res.headers.erase("date");
    res.headers.erase("x-request-id");
    return res.headers;
  };
  EXPECT_EQ(headers(known), headers(unknown));
  EXPECT_EQ(unknown.body, kOnItsWay);
  EXPECT_EQ(MailTo("bob@example.com").size(), 1u);
  EXPECT_EQ(MailTo("nobody-here@example.com").size(), 1u);
}

// Malformed addresses are refused before anything is issued; none can add a header or recipient.
TEST_F(CertifyMail, MalformedAddressesAreRefused) {
  // Snapshot of the shared sink's count, since earlier tests may have left messages in it.
  const size_t before = sink_->Messages().size();
  const Json bodies[] = {
      Json::object(),
      Json{{"email", ""}},
      Json{{"email", "not-an-address"}},
      Json{{"email", "carol@localhost"}},
      Json{{"email", "carol@example.com\r\nBcc: eve@example.com"}},
      Json{{"email", "carol@example.com>, <eve@example.com"}},
      Json{{"email", "carol smith@example.com"}},
      Json{{"email", "用户@example.com"}},
      Json{{"email", 42}},
  };
  for (const auto& body : bodies) {
    auto res = AskWith(body);
    EXPECT_EQ(res.status, 400) << body.dump();
    EXPECT_EQ(res.body, kInvalid) << body.dump();
  }
  // A form-encoded body carrying a CR LF in the address is refused the same as the JSON cases.
  auto form = srv_->Request("POST", "/auth/certify-code", "email=carol%40example.com%0d%0aBcc:%20eve%40example.com",
                            {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_EQ(form.status, 400) << form.body;
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM certify_codes WHERE email LIKE '%carol%'"), 0);
  // Gives any stray send time to reach the sink before the count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sink_->Messages().size(), before);
}

// Within a minute a second request for the address is answered the same and sends nothing, with
// the guessing limits off as in this suite; other addresses are not held back.
TEST_F(CertifyMail, ASecondRequestWithinAMinuteSendsNothing) {
  EXPECT_EQ(Ask("dave@example.com").body, kOnItsWay);
  ASSERT_EQ(MailTo("dave@example.com").size(), 1u);
  // The address differing only in letter case is held back too: one mail in total and one stored
  // row.
  EXPECT_EQ(Ask("DAVE@example.com").body, kOnItsWay) << "the same address in other letters";
  EXPECT_EQ(Ask("dave@example.com").body, kOnItsWay);
  EXPECT_EQ(Ask("erin@example.com").body, kOnItsWay);
  ASSERT_EQ(MailTo("erin@example.com").size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  size_t toDave = 0;
  for (auto& m : sink_->Messages()) {
    // Counts deliveries under either spelling, so a second mail to the other case would be caught.
    for (const auto& rcpt : m["rcpt_tos"]) toDave += rcpt == "dave@example.com" || rcpt == "DAVE@example.com";
  }
  EXPECT_EQ(toDave, 1u);
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM certify_codes WHERE email = 'dave@example.com'"), 1);
}

// A relay that refuses the message: the answer does not change, and the log says so without the code.
TEST_F(CertifyMail, ARefusedMailIsLoggedWithoutItsCode) {
  EXPECT_EQ(Ask("refuse-frank@example.com").body, kOnItsWay);
  // The sink still records the message it refused, so its code can be read and then searched for
  // in the log.
  auto mails = MailTo("refuse-frank@example.com");
  ASSERT_EQ(mails.size(), 1u);
  ASSERT_TRUE(srv_->WaitForLog("Failed to send mail to refuse-frank@example.com: ")) << srv_->Stderr();
  const std::string code = CodeIn(mails[0]["text"].get<std::string>());
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(srv_->Stderr().find(code), std::string::npos) << srv_->Stderr();
}

// Without a relay, a folder takes the mail: one complete .eml file per message.
TEST(CertifyMailSettings, WithoutARelayMailGoesToTheFolder) {
  auto db = TestDatabase::Create("certify_mail_folder");
  TARNVEL_REQUIRE_DB(db);
  // `MAIL_DIR` is relative to the server's work directory, as the path built below shows.
  auto srv = TestServer::Start({.dsn = db->Dsn(), .env = {{"MAIL_DIR", "mail/out"}, {"SMTP_URL", "\x01unset"}}});
  EXPECT_TRUE(srv->WaitForLog("Mail goes to the folder mail/out"));
  EXPECT_EQ(srv->PostJson("/auth/certify-code", {{"email", "grace@example.com"}}).body, kOnItsWay);
  ASSERT_TRUE(srv->WaitForLog("Mail sent to grace@example.com")) << srv->Stderr();

  const auto dir = std::filesystem::path(srv->WorkDir()) / "mail/out";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  // Exactly one file also shows that no temporary file is left in the folder.
  ASSERT_EQ(files.size(), 1u) << "no temporary file is left behind";
  EXPECT_EQ(files[0].extension(), ".eml");
  EXPECT_NE(files[0].filename().string().find("grace@example.com"), std::string::npos) << files[0];
  // The file grants no permission bits to others.
  EXPECT_EQ(std::filesystem::status(files[0]).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);
  std::stringstream eml;
  eml << std::ifstream(files[0]).rdbuf();
  EXPECT_NE(eml.str().find("To: grace@example.com\r\n"), std::string::npos) << eml.str();
  // Without `SMTP_FROM`, the folder mail is sent from this default sender.
  EXPECT_NE(eml.str().find("From: tarnvel@localhost\r\n"), std::string::npos) << eml.str();
  // The code is searched for only after the blank line ending the headers, so a header cannot
  // supply the match.
  EXPECT_FALSE(CodeIn(eml.str().substr(eml.str().find("\r\n\r\n"))).empty()) << "the code is readable";
}

// Mail settings are checked at start; a relay off the machine needs STARTTLS. Nothing is sent.
TEST(CertifyMailSettings, StartChecksTheMailSettings) {
  auto db = TestDatabase::Create("certify_mail_settings");
  TARNVEL_REQUIRE_DB(db);
  struct Case {
    std::map<std::string, std::string> env;
    bool starts;
    std::string log;
  };
  const std::string unset = "\x01unset";
  const Case cases[] = {
      {{{"SMTP_URL", "smtp://relay.example.com:587"}, {"SMTP_FROM", kSender}, {"SMTP_USER", "site"},
        {"SMTP_PASSWORD", "relay-secret"}},
       true, "Mail goes to the SMTP relay smtp://relay.example.com:587 (STARTTLS required)"},
      {{{"SMTP_URL", "smtps://relay.example.com:465"}, {"SMTP_FROM", kSender}}, true,
       "Mail goes to the SMTP relay smtps://relay.example.com:465 (TLS)"},
      {{{"SMTP_URL", unset}, {"MAIL_DIR", unset}}, true,
       "Warning: neither SMTP_URL nor MAIL_DIR is set: POST /auth/certify-code sends no mail"},
      {{{"SMTP_URL", "http://relay.example.com"}, {"SMTP_FROM", kSender}}, false, "Invalid setting SMTP_URL: "},
      {{{"SMTP_URL", "smtp://site:pw@relay.example.com"}, {"SMTP_FROM", kSender}}, false,
       "Invalid setting SMTP_URL: "},
      {{{"SMTP_URL", "smtp://relay.example.com:587"}, {"SMTP_FROM", unset}}, false,
       "Invalid setting SMTP_FROM: required with SMTP_URL"},
      {{{"SMTP_URL", "smtp://relay.example.com:587"}, {"SMTP_FROM", "Site <codes@tarnvel.example>"}}, false,
       "Invalid setting SMTP_FROM: "},
  };
  for (const auto& c : cases) {
    // `waitReady` is false because some cases must exit instead of becoming ready. Starting cases
    // wait up to 60 for the running line; the others must exit non-zero within 30.
    auto srv = TestServer::Start({.dsn = db->Dsn(), .env = c.env, .waitReady = false});
    SCOPED_TRACE(c.log);
    if (c.starts) {
      EXPECT_TRUE(srv->WaitForLog("Server is running on port", 60)) << srv->Stderr();
      EXPECT_NE(srv->Stderr().find(c.log), std::string::npos) << srv->Stderr();
      // Checked in every starting case, though only the first one sets a password.
      EXPECT_EQ(srv->Stderr().find("relay-secret"), std::string::npos) << "the password is never logged";
    } else {
      EXPECT_NE(srv->WaitExit(30), 0);
      EXPECT_NE(srv->Stderr().find(c.log), std::string::npos) << srv->Stderr();
    }
  }
}

}  // namespace
