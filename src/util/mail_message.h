#pragma once

#include <chrono>
#include <string>
#include <string_view>

// Outgoing e-mail as bytes: the headers and the MIME structure of a short text message.
namespace mail {

// An address we put on an SMTP envelope and into a header: local@domain in plain ASCII, a
// dot-atom local part of at most 64 characters, a domain of letters, digits, hyphens and dots,
// 254 characters in all. Anything that could end a header or an SMTP command (CR, LF, spaces,
// angle brackets, quotes) is refused, so an address can never add a header or a recipient.
bool IsMailAddress(std::string_view address);

// One message to one recipient: a plain-text body with the same content as HTML beside it.
struct Message {
  std::string to;
  std::string subject;  // UTF-8, one line
  std::string text;     // UTF-8, lines separated by "\n"
  std::string html;     // UTF-8
};

// The message as RFC 5322 text with CRLF line ends: From, To, an encoded-word Subject, Date (UTC),
// Message-ID and multipart/alternative with both bodies in quoted-printable UTF-8. `from` and
// `message.to` must pass IsMailAddress.
std::string Compose(const Message& message, std::string_view from, std::chrono::system_clock::time_point date);

// Pieces of Compose, for tests.
std::string EncodeHeaderWords(std::string_view text);
std::string QuotedPrintable(std::string_view text);
std::string FormatDate(std::chrono::system_clock::time_point date);

}  // namespace mail
