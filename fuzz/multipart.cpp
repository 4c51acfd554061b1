// The multipart/form-data parser and the Content-Type parameters that lead to it. The first line
// of an input is the Content-Type header, the rest the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "http/binder.h"
#include "http/multipart.h"

namespace {

const http::RecordSpec kSpec{"FuzzRequest",
                             {
                                 {.field = "Name", .key = "name", .required = true},
                                 {.field = "Count", .key = "count", .type = http::FieldType::Int},
                                 {.field = "Tags", .key = "tags", .type = http::FieldType::TextList},
                             }};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = fuzz::Text(data, size);
  std::string contentType(fuzz::TakeLine(rest));
  std::string body(rest);

  http::MediaType media;
  if (http::ParseMediaType(contentType, media)) {
    FUZZ_CHECK(!media.type.empty());
    for (const auto& [name, value] : media.params) FUZZ_CHECK(!name.empty());
  }

  http::Request req("POST", "/tools/submit", "", {{"Content-Type", contentType}}, body);
  auto form = http::ParseForm(req);
  if (form) {
    size_t held = 0;
    for (const auto& [key, value] : form->values) held += value.size();
    for (const auto& file : form->files) {
      held += file.data.size();
      FUZZ_CHECK(!file.filename.empty());
      // A client's file name never names a directory of ours.
      FUZZ_CHECK(file.filename == "/" || file.filename.find('/') == std::string::npos);
    }
    // Parts are slices of the body: the form never holds more content than was sent.
    FUZZ_CHECK(held <= body.size());
  }
  auto bound = http::Bind(req, kSpec);
  if (bound) FUZZ_CHECK(!bound->Text("name").empty());
  return 0;
}
