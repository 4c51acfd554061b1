// The JSON body binder: every request record of the site is bound through it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "http/binder.h"

namespace {

// One record with every field kind and rule the real records use.
const http::RecordSpec kSpec{"FuzzRequest",
                             {
                                 {.field = "Name", .key = "name", .required = true},
                                 {.field = "Email", .key = "email", .email = true},
                                 {.field = "Password", .key = "password", .min = 6},
                                 {.field = "Count", .key = "count", .type = http::FieldType::Int, .min = 1},
                                 {.field = "Tags", .key = "tags", .type = http::FieldType::TextList, .required = true},
                                 {.field = "Note", .key = "note"},
                             }};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(fuzz::Text(data, size));
  http::Request req("POST", "/auth/login", "", {{"Content-Type", "application/json; charset=utf-8"}}, body);
  auto bound = http::Bind(req, kSpec);
  auto direct = http::BindJson(req, kSpec);
  // The Content-Type only chooses the path; both must agree.
  FUZZ_CHECK(bound.has_value() == direct.has_value());
  if (bound) {
    FUZZ_CHECK(!bound->Text("name").empty());
    FUZZ_CHECK(bound->Has("tags"));
    FUZZ_CHECK(!bound->Has("count") || bound->Int("count") >= 1);
    // Nothing bound can be larger than the body it came from.
    size_t total = bound->Text("name").size() + bound->Text("email").size() + bound->Text("note").size();
    for (const auto& tag : bound->List("tags")) total += tag.size();
    FUZZ_CHECK(total <= size);
  } else {
    FUZZ_CHECK(!bound.error().Text().empty());
  }
  return 0;
}
