// The JSON body binder: every request record of the site is bound through it. Besides the usual
// sanitizer checks, each body is bound a second time by a plain reading of the whole document
// (parse the tree, then take the record's members), and the two must agree on every body within
// the binder's depth and list limits: bounding the parser must not change a single answer.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "http/binder.h"
#include "http/json.h"
#include "http/text.h"

namespace {

using http::Json;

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

// How deep the body nests and how long its longest array is, up to where a reader stops.
class ShapeCounter final : public nlohmann::json_sax<Json> {
 public:
  size_t maxDepth = 0;
  size_t maxItems = 0;

  bool null() override { return Item(); }
  bool boolean(bool) override { return Item(); }
  bool number_integer(number_integer_t) override { return Item(); }
  bool number_unsigned(number_unsigned_t) override { return Item(); }
  bool number_float(number_float_t, const string_t&) override { return Item(); }
  bool string(string_t&) override { return Item(); }
  bool binary(binary_t&) override { return Item(); }
  bool start_object(std::size_t) override { return Open(); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return Close(); }
  bool key(string_t&) override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool Item() {
    if (!counts_.empty() && ++counts_.back() > maxItems) maxItems = counts_.back();
    return true;
  }
  bool Open() {
    Item();
    counts_.push_back(0);
    if (counts_.size() > maxDepth) maxDepth = counts_.size();
    return true;
  }
  bool Close() {
    counts_.pop_back();
    return true;
  }
  std::vector<size_t> counts_;
};

std::string_view TypeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "number";
  }
}

std::string Mismatch(const http::FieldSpec& field, const Json& value) {
  static constexpr std::string_view kTypes[] = {"string", "int", "[]string"};
  return "json: cannot unmarshal " + std::string(TypeName(value)) + " into field " + std::string(kSpec.name) + "." +
         std::string(field.key) + " of type " + std::string(kTypes[static_cast<int>(field.type)]);
}

// The plain reading: the record's members of the whole parsed document, as a flat object that
// holds only them (so the binder's validation can be applied to it), or the error text.
struct Plain {
  std::string error;
  Json members = Json::object();
};

Plain ReadPlainly(std::string_view body) {
  Plain out;
  Json doc;
  try {
    doc = Json::parse(body);
  } catch (const Json::exception& e) {
    out.error = e.what();
    return out;
  }
  if (doc.is_null()) return out;
  if (!doc.is_object()) {
    out.error = "json: cannot unmarshal " + std::string(TypeName(doc)) + " into " + std::string(kSpec.name);
    return out;
  }
  for (const auto& field : kSpec.fields) {
    auto it = doc.find(field.key);
    if (it == doc.end() || it->is_null()) continue;
    const Json& value = *it;
    std::string key(field.key);
    switch (field.type) {
      case http::FieldType::Text:
        if (!value.is_string()) return {Mismatch(field, value), {}};
        out.members[key] = value;
        break;
      case http::FieldType::Int:
        if (value.is_number_integer() && !value.is_number_unsigned()) {
          out.members[key] = value.get<int64_t>();
        } else if (value.is_number_unsigned() &&
                   value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
          out.members[key] = value.get<uint64_t>();
        } else {
          return {Mismatch(field, value), {}};
        }
        break;
      case http::FieldType::TextList: {
        if (!value.is_array()) return {Mismatch(field, value), {}};
        Json list = Json::array();
        for (const auto& element : value) {
          if (element.is_null()) {
            list.push_back("");
          } else if (element.is_string()) {
            list.push_back(element);
          } else {
            return {Mismatch(field, element), {}};
          }
        }
        out.members[key] = std::move(list);
        break;
      }
    }
  }
  return out;
}

http::Request JsonRequest(std::string body) {
  return http::Request("POST", "/auth/login", "", {{"Content-Type", "application/json; charset=utf-8"}},
                       std::move(body));
}

void CheckSameBinding(const Result<http::Bound>& ours, const Result<http::Bound>& plain) {
  FUZZ_CHECK(ours.has_value() == plain.has_value());
  if (!ours) {
    FUZZ_CHECK(ours.error().Text() == plain.error().Text());
    return;
  }
  for (const auto& field : kSpec.fields) {
    FUZZ_CHECK(ours->Has(field.key) == plain->Has(field.key));
    FUZZ_CHECK(ours->Text(field.key) == plain->Text(field.key));
    FUZZ_CHECK(ours->Int(field.key) == plain->Int(field.key));
    FUZZ_CHECK(ours->List(field.key) == plain->List(field.key));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(fuzz::Text(data, size));
  http::Request req = JsonRequest(body);
  auto bound = http::Bind(req, kSpec);
  auto direct = http::BindJson(req, kSpec);
  // The Content-Type only chooses the path; both must agree.
  FUZZ_CHECK(bound.has_value() == direct.has_value());
  if (bound) {
    FUZZ_CHECK(!bound->Text("name").empty());
    FUZZ_CHECK(bound->Has("tags"));
    FUZZ_CHECK(bound->List("tags").size() <= http::kMaxListItems);
    // Nothing bound can be larger than the body it came from.
    size_t total = bound->Text("name").size() + bound->Text("email").size() + bound->Text("note").size();
    for (const auto& tag : bound->List("tags")) total += tag.size();
    FUZZ_CHECK(total <= size);
  } else {
    FUZZ_CHECK(!bound.error().Text().empty());
  }

  // Within the limits the bounded reader answers exactly as the plain one.
  if (http::TrimSpace(body).empty()) return 0;
  ShapeCounter shape;
  (void)Json::sax_parse(body, &shape);
  if (shape.maxDepth > http::kMaxJsonDepth) {
    FUZZ_CHECK(!bound);
    return 0;
  }
  if (shape.maxItems > http::kMaxListItems) return 0;
  Plain plain = ReadPlainly(body);
  if (!plain.error.empty()) {
    FUZZ_CHECK(!bound && bound.error().Text() == plain.error);
    return 0;
  }
  CheckSameBinding(bound, http::BindJson(JsonRequest(plain.members.dump()), kSpec));
  return 0;
}
