/*
 * Builds outgoing mail as text ready for SMTP and checks recipient addresses. Compose writes the
 * headers, with the subject encoded by EncodeHeaderWords and the date by FormatDate, then a
 * multipart/alternative body whose plain and HTML parts each pass through QuotedPrintable between
 * delimiters made from a random boundary. Base64 and RandomHex serve the encoders and the
 * generated identifiers. IsMailAddress stands apart and only judges whether an address has a plain
 * unquoted form.
 */
#include "util/mail_message.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <ctime>

#include <fmt/format.h>

namespace mail {
namespace {

constexpr std::string_view kCrlf = "\r\n";
// Quoted-printable lines hold at most 76 characters, the soft break "=" included.
constexpr size_t kMaxEncodedLine = 75;
// Input bytes per encoded word: 39 bytes are 52 base64 characters, so "Subject: " and one word
// stay within 78 characters.
constexpr size_t kWordBytes = 39;

bool IsAsciiLetterOrDigit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsAtext(unsigned char c) {
  return IsAsciiLetterOrDigit(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) !=
                                        std::string_view::npos;
}

std::string Base64(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters per 3 input bytes plus a terminating NUL, hence the +1;
  // the count it returns leaves the NUL out, and the resize drops it. 39 bytes give 52 characters.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string RandomHex(size_t bytes) {
  std::array<unsigned char, 32> random{};
  // At most 32 bytes, two hex digits each: RandomHex(12) gives 24 characters.
  bytes = std::min(bytes, random.size());
  if (RAND_bytes(random.data(), static_cast<int>(bytes)) != 1) {
    // Only uniqueness matters here, not secrecy: the clock will do.
    auto nanos = std::chrono::system_clock::now().time_since_epoch().count();
    for (size_t i = 0; i < bytes; ++i) random[i] = static_cast<unsigned char>(nanos >> (8 * (i % 8)));
  }
  std::string out;
  for (size_t i = 0; i < bytes; ++i) out += fmt::format("{:02x}", random[i]);
  return out;
}

// Length of the UTF-8 sequence a lead byte starts (1 for anything else, so no byte is lost).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

bool IsMailAddress(std::string_view address) {
  if (address.size() > 254) return false;
  size_t at = address.rfind('@');
  // The last '@' splits the address; the local part must hold 1 to 64 bytes and the domain at
  // least one, and any earlier '@' then fails the atext test below.
  if (at == std::string_view::npos || at == 0 || at > 64 || at + 1 >= address.size()) return false;
  std::string_view local = address.substr(0, at);
  std::string_view domain = address.substr(at + 1);
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  for (unsigned char c : local) {
    if (c != '.' && !IsAtext(c)) return false;
  }
  size_t start = 0;
  // Runs until start equals the size, so a trailing dot yields an empty last label and is refused,
  // as are "a..b" and a leading dot.
  while (start <= domain.size()) {
    size_t dot = domain.find('.', start);
    std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label) {
      if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '_') return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

std::string EncodeHeaderWords(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    // Whole characters only: a word must decode on its own.
    size_t take = 0;
    while (take < text.size()) {
      // A character that would push the word past 39 bytes starts the next word; the min keeps a
      // sequence cut short at the end of the text from reaching past it. 40 ASCII bytes give a
      // word of 39 and a word of 1.
      size_t next = std::min(text.size(), take + SequenceLength(static_cast<unsigned char>(text[take])));
      if (next > kWordBytes && take > 0) break;
      take = next;
    }
    // Later words go on folded continuation lines.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(text.substr(0, take)) + "?=";
    text.remove_prefix(take);
  }
  return out;
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  while (true) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Input lines may end in LF or CRLF; both come out as CRLF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string current;
    for (size_t i = 0; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      bool blank = c == ' ' || c == '\t';
      // Space and tab stay literal except as the last character of a line, where they become =20
      // or =09.
      bool literal = (c >= 33 && c <= 126 && c != '=') || (blank && i + 1 < line.size());
      std::string token = literal ? std::string(1, static_cast<char>(c)) : fmt::format("={:02X}", c);
      // Tokens are never split, so "=XX" stays whole; with the soft-break "=" an output line holds
      // at most 76 characters.
      if (current.size() + token.size() > kMaxEncodedLine) {
        out += current + "=" + std::string(kCrlf);
        current.clear();
      }
      // A lone "." at the start of a line means something to SMTP; spell it out.
      if (current.empty() && token == ".") token = "=2E";
      current += token;
    }
    out += current;
    // Text without a final newline ends without CRLF; text ending in one ends with it.
    if (end == std::string_view::npos) break;
    out += kCrlf;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string FormatDate(std::chrono::system_clock::time_point date) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // Always UTC, so the zone is written as +0000 whatever the server's local zone.
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} +0000", kDays[static_cast<size_t>(utc.tm_wday)],
                     utc.tm_mday, kMonths[static_cast<size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour,
                     utc.tm_min, utc.tm_sec);
}

std::string Compose(const Message& message, std::string_view from, std::chrono::system_clock::time_point date) {
  // Text after the last '@' of from, used in the Message-ID; with no '@', npos + 1 wraps to 0 and
  // all of from is used.
  const std::string domain(from.substr(from.rfind('@') + 1));
  // "=_" never occurs in quoted-printable text, so the boundary cannot turn up inside a body.
  const std::string boundary = "=_" + RandomHex(12);
  std::string out;
  auto header = [&](std::string_view name, std::string_view value) {
    out.append(name).append(": ").append(value).append(kCrlf);
  };
  header("From", from);
  header("To", message.to);
  header("Subject", EncodeHeaderWords(message.subject));
  header("Date", FormatDate(date));
  header("Message-ID", "<" + RandomHex(16) + "@" + domain + ">");
  header("MIME-Version", "1.0");
  // Tells vacation responders and the like not to answer.
  header("Auto-Submitted", "auto-generated");
  header("Content-Type", "multipart/alternative; boundary=\"" + boundary + "\"");
  // The blank line ends the top-level headers; each part below repeats this for its own.
  out += kCrlf;
  auto part = [&](std::string_view type, std::string_view body) {
    out += "--" + boundary + std::string(kCrlf);
    header("Content-Type", std::string(type) + "; charset=UTF-8");
    header("Content-Transfer-Encoding", "quoted-printable");
    out += kCrlf;
    out += QuotedPrintable(body);
    // Puts the next delimiter on a line of its own even when the body ends without a newline.
    out += kCrlf;
  };
  part("text/plain", message.text);
  part("text/html", message.html);
  // The closing delimiter, marked by the trailing "--".
  out += "--" + boundary + "--" + std::string(kCrlf);
  return out;
}

}  // namespace mail
