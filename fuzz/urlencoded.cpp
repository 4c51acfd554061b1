// The url-encoded form and query parsers and the integer reading of query values. The first line
// of an input is the raw query string, the rest the request body.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "http/binder.h"
#include "http/query.h"

namespace {

// The record that both the GET query and the POST body are bound to: a text, an integer, a text
// list and an email field.
const http::RecordSpec kSpec{"FuzzRequest",
                             {
                                 {.field = "Keyword", .key = "keyword"},
                                 {.field = "Page", .key = "page", .type = http::FieldType::Int},
                                 {.field = "Tags", .key = "tags", .type = http::FieldType::TextList},
                                 {.field = "Email", .key = "email", .email = true},
                             }};

// Counts key and value bytes only, leaving out '=' and '&'; it can therefore be compared with the
// raw text length.
size_t DecodedSize(const http::Pairs& pairs) {
  size_t total = 0;
  for (const auto& [key, value] : pairs) total += key.size() + value.size();
  return total;
}

// ParseInt against the standard library on plain decimal text.
void CheckInt(std::string_view text) {
  // Text that is not an optional sign followed by ASCII digits must read as 0, and this includes
  // empty text and a lone "+" or "-".
  int64_t ours = http::ParseInt(text);
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    FUZZ_CHECK(ours == 0);
    return;
  }
  // std::from_chars accepts a leading '-' but not '+', so only the plus is stripped.
  std::string_view number = text.front() == '+' ? text.substr(1) : text;
  int64_t expected = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), expected);
  if (ec == std::errc::result_out_of_range) {
    // Overflow must clamp, not wrap: "-9223372036854775809" gives INT64_MIN, and any larger
    // positive number gives INT64_MAX.
    FUZZ_CHECK(ours == (text.front() == '-' ? INT64_MIN : INT64_MAX));
  } else {
    FUZZ_CHECK(ec == std::errc() && end == number.data() + number.size());
    FUZZ_CHECK(ours == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = fuzz::Text(data, size);
  std::string query(fuzz::TakeLine(rest));
  std::string body(rest);

  auto form = http::ParseUrlEncoded(body);
  // Decoding only ever shrinks the text ("%41" is one byte, "+" stays one).
  if (form) {
    FUZZ_CHECK(form->size() <= http::kMaxFormPairs);
    FUZZ_CHECK(DecodedSize(*form) <= body.size());
  }

  http::Request get("GET", "/tools/search", query, {}, "");
  FUZZ_CHECK(DecodedSize(get.QueryPairs()) <= query.size());
  // Every query value goes through the integer check, not only "page".
  for (const auto& [key, value] : get.QueryPairs()) CheckInt(value);
  int64_t page = http::QueryInt(get, "page", 1);
  // A missing "page" yields the fallback 1.
  if (!get.HasQuery("page")) FUZZ_CHECK(page == 1);
  (void)get.QueryAll("tags");
  (void)http::Bind(get, kSpec);

  // The same body sent as a url-encoded POST must parse to exactly the pairs ParseUrlEncoded gave.
  // A body that fails there must also fail binding.
  http::Request post("POST", "/auth/login", query, {{"Content-Type", "application/x-www-form-urlencoded"}}, body);
  auto bound = http::Bind(post, kSpec);
  auto parsed = http::ParseForm(post);
  FUZZ_CHECK(parsed.has_value() == form.has_value());
  if (parsed) FUZZ_CHECK(parsed->values == *form);
  if (!form) FUZZ_CHECK(!bound);
  return 0;
}
