#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "support/smtp_sink.h"
#include "util/mail_message.h"
#include "util/mailer.h"

namespace {

using mail::SmtpTls;

std::string DecodeBase64(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(MailAddress, OnlyPlainAddressesThatCannotBreakAHeader) {
  struct Case {
    std::string address;
    bool ok;
  };
  const Case cases[] = {
      {"alice@example.com", true},
      {"a.b+tag@sub.example.co", true},
      {"tarnvel@localhost", true},
      {"o'hara@example.com", true},
      {"", false},
      {"@example.com", false},
      {"alice@", false},
      {"alice", false},
      {".alice@example.com", false},
      {"al..ice@example.com", false},
      {"alice@example..com", false},
      {"alice@-example.com", false},
      {"alice@example.com.", false},
      {"alice@example.com\r\nBcc: eve@example.com", false},
      {"alice@example.com\nBcc: eve@example.com", false},
      {"alice smith@example.com", false},
      {"<alice@example.com>", false},
      {"\"alice\"@example.com", false},
      {"alice@example.com>, <eve@example.com", false},
      {"用户@example.com", false},
      {"alice@例子.com", false},
      {std::string(65, 'a') + "@example.com", false},
      {std::string(64, 'a') + "@example.com", true},
      {"a@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') + "." +
           std::string(60, 'e'),
       true},
      {"a@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') + "." +
           std::string(61, 'e'),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(mail::IsMailAddress(c.address), c.ok) << c.address;
}

TEST(SmtpUrl, StartTlsIsRequiredUnlessTheRelayIsOnLoopback) {
  struct Case {
    std::string url;
    std::optional<SmtpTls> tls;  // nothing: refused
  };
  const Case cases[] = {
      {"smtp://mail.example.com:587", SmtpTls::StartTls},
      {"smtp://mail.example.com", SmtpTls::StartTls},
      {"smtp://192.0.2.25:25", SmtpTls::StartTls},
      {"smtp://[2001:db8::25]:25", SmtpTls::StartTls},
      {"smtp://127.0.0.1.example.com:25", SmtpTls::StartTls},
      {"smtp://localhost.example.com:25", SmtpTls::StartTls},
      {"smtp://127.0.0.1:2525", SmtpTls::Plain},
      {"smtp://127.8.9.10:25", SmtpTls::Plain},
      {"smtp://localhost:25", SmtpTls::Plain},
      {"smtp://[::1]:2525", SmtpTls::Plain},
      {"smtp://mail.example.com:587/client.example.com", SmtpTls::StartTls},
      {"smtps://mail.example.com:465", SmtpTls::Implicit},
      {"smtps://127.0.0.1:465", SmtpTls::Implicit},
      {"", std::nullopt},
      {"mail.example.com:587", std::nullopt},
      {"http://mail.example.com", std::nullopt},
      {"smtp://user:secret@mail.example.com:587", std::nullopt},
      {"smtp://user@mail.example.com:587", std::nullopt},
      {"smtp://mail.example.com:587/?x=1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto tls = mail::CheckSmtpUrl(c.url);
    if (!c.tls) {
      EXPECT_FALSE(tls.has_value()) << c.url;
    } else {
      ASSERT_TRUE(tls.has_value()) << c.url << ": " << tls.error().Text();
      EXPECT_EQ(*tls, *c.tls) << c.url;
    }
  }
}

TEST(MailMessage, QuotedPrintableKeepsAsciiReadableAndLinesShort) {
  EXPECT_EQ(mail::QuotedPrintable("code: AB=CD"), "code: AB=3DCD");
  EXPECT_EQ(mail::QuotedPrintable("trailing \nnext"), "trailing=20\r\nnext");
  EXPECT_EQ(mail::QuotedPrintable(".\n.end"), "=2E\r\n=2Eend");
  EXPECT_EQ(mail::QuotedPrintable("您"), "=E6=82=A8");
  EXPECT_EQ(mail::QuotedPrintable("a\r\nb"), "a\r\nb");

  const std::string longLine(200, 'x');
  auto encoded = mail::QuotedPrintable(longLine + "\n" + std::string(30, '\xe4'));
  for (const auto& line : Lines(encoded)) EXPECT_LE(line.size(), 76u) << line;
  std::string joined;
  for (const auto& line : Lines(encoded)) joined += line.ends_with("=") ? line.substr(0, line.size() - 1) : line + "|";
  EXPECT_EQ(joined.substr(0, 201), longLine + "|");
}

TEST(MailMessage, SubjectWordsHoldWholeCharactersAndDecodeBack) {
  const std::string subject = "您的验证码 / Your verification code 您的验证码 / Your verification code";
  auto words = mail::EncodeHeaderWords(subject);
  std::string decoded;
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.find("\r\n ", start);
    if (end == std::string::npos) end = words.size();
    std::string word = words.substr(start, end - start);
    EXPECT_LE(word.size() + std::string("Subject: ").size(), 78u) << word;
    ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
    std::string piece = DecodeBase64(word.substr(10, word.size() - 12));
    // Each word decodes on its own: it neither starts nor ends inside a character.
    EXPECT_NE(static_cast<unsigned char>(piece.front()) & 0xC0, 0x80) << word;
    decoded += piece;
    start = end + 3;
  }
  EXPECT_EQ(decoded, subject);
}

TEST(MailMessage, ComposeWritesTheHeadersAndBothParts) {
  mail::Message message{.to = "alice@example.com", .subject = "验证码", .text = "code ABC\n", .html = "<p>ABC</p>"};
  auto date = std::chrono::system_clock::from_time_t(1797368000);  // 2026-12-15 20:53:20 UTC
  const std::string bytes = mail::Compose(message, "codes@site.example", date);

  EXPECT_EQ(bytes.find("\n"), bytes.find("\r\n") + 1) << "CRLF line ends";
  for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    ASSERT_EQ(bytes[at - 1], '\r') << "bare LF at " << at;
  }
  const std::string head = bytes.substr(0, bytes.find("\r\n\r\n") + 2);
  EXPECT_NE(head.find("From: codes@site.example\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("To: alice@example.com\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Subject: =?UTF-8?B?6aqM6K+B56CB?=\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("Date: Tue, 15 Dec 2026 20:53:20 +0000\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("MIME-Version: 1.0\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("@site.example>\r\n"), std::string::npos) << "Message-ID in the sender's domain: " << head;
  EXPECT_NE(head.find("Content-Type: multipart/alternative; boundary=\"=_"), std::string::npos) << head;
  EXPECT_NE(bytes.find("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable"),
            std::string::npos);
  EXPECT_LT(bytes.find("text/plain"), bytes.find("text/html")) << "the plainest part comes first";
  for (const auto& line : Lines(bytes)) EXPECT_LE(line.size(), 78u) << line;

  // Two messages never share a Message-ID or a boundary.
  EXPECT_NE(mail::Compose(message, "codes@site.example", date), bytes);
}

// The relay named by a host that is not loopback must offer STARTTLS; the test relay does not, so
// nothing is sent to it. The host name is resolved to 127.0.0.1 here, so no traffic leaves the machine.
TEST(SmtpTransport, ARelayOffTheMachineWithoutStartTlsGetsNothing) {
  auto sink = testing_support::SmtpSink::Start();
  const std::string port = std::to_string(sink->Port());
  const std::string message = mail::Compose({.to = "alice@example.com", .subject = "s", .text = "t", .html = "h"},
                                            "codes@site.example", std::chrono::system_clock::now());
  std::atomic<bool> stop{false};

  auto remote = mail::NewSmtpTransport({.url = "smtp://relay.example.com:" + port,
                                        .resolve = {"relay.example.com:" + port + ":127.0.0.1"}});
  auto refused = remote->Deliver("codes@site.example", "alice@example.com", message, stop);
  EXPECT_FALSE(refused.has_value());
  EXPECT_TRUE(sink->Messages().empty());

  auto local = mail::NewSmtpTransport({.url = sink->Url()});
  auto sent = local->Deliver("codes@site.example", "alice@example.com", message, stop);
  ASSERT_TRUE(sent.has_value()) << sent.error().Text();
  auto messages = sink->WaitForMessages(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["rcpt_tos"], nlohmann::json::array({"alice@example.com"}));
}

}  // namespace
