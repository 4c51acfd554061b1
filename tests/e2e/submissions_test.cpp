/*
 * End-to-end tests of submitting and editing tools, projects, courses and course resources on a
 * live server, checked both in the JSON answers and in the database rows. The suite starts one
 * database, one server and one loopback HTTP server once, and adds two users. The loopback server
 * serves remote pictures and counts fetches. Each request authenticates by minting a token for a
 * user id. Helpers build JSON, url-encoded and multipart bodies. TableAway renames a table for a
 * scope so the server's statements on it fail, which shows what a failed request leaves behind.
 * Since state is shared, tests compare counts before and after, or query by the ids they created.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <regex>

#include "support/http_client.h"
#include "support/json_keys.h"
#include "support/loopback_http.h"
#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing_support::Keys;

// Multipart pieces and server options spelled out in full, so no member is left to a default by accident.
MultipartPart Field(std::string name, std::string value) { return {std::move(name), std::move(value), "", ""}; }
// Field and FilePart fill the same four members in the order name, content, file name, type. A
// Field leaves the last two empty.
MultipartPart FilePart(std::string name, std::string filename, std::string data, std::string type) {
  return {std::move(name), std::move(data), std::move(filename), std::move(type)};
}
// The remote images of these tests are served on loopback, which only this setting lets a fetch reach.
TestServer::Options ServerOptions(std::string dsn) {
  TestServer::Options options;
  options.dsn = std::move(dsn);
  options.env["IMAGE_FETCH_ALLOW_PRIVATE"] = "1";
  return options;
}

// Keeps letters, digits and - _ . ~ and escapes every other byte as two upper-case hex digits. For
// example, a space gives %20 and & gives %26.
std::string UrlEncode(std::string_view s) {
  std::string out;
  // Iterating as unsigned char keeps bytes above 127 non-negative, as isalnum requires.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Joins the pairs with & in the given order. Repeated keys stay separate pairs, which is how the
// tests send several tags.
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += "&";
    out += UrlEncode(k) + "=" + UrlEncode(v);
  }
  return out;
}

// Matches the submitTime text: the date and time joined by a space, with no zone or fraction.
const std::regex kSpaceTime("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$");

class SubmissionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = TestDatabase::Create("submissions").release();
    if (db_ == nullptr) return;
    srv_ = TestServer::Start(ServerOptions(db_->Dsn())).release();
    // remote_ serves the pictures a submission fetches by URL and counts the requests for each
    // path.
    remote_ = LoopbackHttp::Start().release();
    // AddUser returns the new user ids. TokenOf pairs alice_ with its name and any other id with
    // "bob".
    alice_ = db_->AddUser("alice");
    bob_ = db_->AddUser("bob");
  }
  static void TearDownTestSuite() {
    delete remote_;
    delete srv_;
    delete db_;
  }
  void SetUp() override { TARNVEL_REQUIRE_DB(db_); }

  static std::string TokenOf(int64_t user) { return srv_->Token(user, user == alice_ ? "alice" : "bob"); }

  // Lets a test choose any content type, including ones the JSON helper would not send.
  static HttpResponse Raw(std::string_view method, std::string_view path, std::string body, std::string contentType,
                          int64_t user) {
    return srv_->Request(method, path, body,
                         {{"Content-Type", std::move(contentType)}, {"Authorization", "Bearer " + TokenOf(user)}});
  }
  static HttpResponse SendJson(std::string_view method, std::string_view path, const Json& body, int64_t user) {
    return srv_->Send(method, path, body, TokenOf(user));
  }
  static HttpResponse SendForm(std::string_view method, std::string_view path,
                               const std::vector<std::pair<std::string, std::string>>& fields, int64_t user) {
    return Raw(method, path, FormBody(fields), "application/x-www-form-urlencoded", user);
  }

  // One column of a query, NULL read as "<null>".
  static std::vector<std::string> Column(const std::string& sql) {
    // Only the first column of each row is read, in whatever order the SQL gives.
    std::vector<std::string> out;
    for (const auto& row : db_->Query(sql)) out.push_back(row.at(0).value_or("<null>"));
    return out;
  }

  // Compares the whole body, so an extra field or a non-null data fails. The ASSERT returns from
  // this helper before Json() could throw in the EXPECT.
  static void ExpectError(const HttpResponse& res, int status, const std::string& message) {
    EXPECT_EQ(res.status, status) << res.body;
    ASSERT_NO_THROW((void)res.Json()) << res.body;
    EXPECT_EQ(res.Json(), (Json{{"message", message}, {"data", nullptr}})) << res.body;
  }

  // The key is "catagory" as the server binds it; its value is stored in the category column.
  static Json ToolBody(std::string name = "Hammer") {
    return {{"name", std::move(name)},
            {"link", "https://hammer.example"},
            {"description", "hits things"},
            {"description_detail", "hits things hard"},
            {"catagory", "dev"},
            {"tags", {"cli", "fast"}}};
  }

  // Submits a tool as alice and returns its id.
  static int64_t SubmitTool(const Json& body, int64_t user = 0) {
    // A user of 0 selects alice_.
    auto res = SendJson("POST", "/tools/submit", body, user == 0 ? alice_ : user);
    EXPECT_EQ(res.status, 200) << res.body;
    // at() throws when the answer has no data.resourceId, so a failed submission ends the test
    // here after the EXPECT has printed the body.
    return res.Json().at("data").at("resourceId").get<int64_t>();
  }

  static inline TestDatabase* db_ = nullptr;
  static inline TestServer* srv_ = nullptr;
  static inline LoopbackHttp* remote_ = nullptr;
  static inline int64_t alice_ = 0;
  static inline int64_t bob_ = 0;
};

// Renames a table away for the length of a test, to make the statements on it fail.
class TableAway {
 public:
  // Renames in the constructor and back in the destructor, so the table returns even when an
  // ASSERT leaves the scope early.
  TableAway(TestDatabase& db, std::string table) : db_(db), table_(std::move(table)) {
    // {0} is used twice, so the table is renamed to the same name with _away appended.
    db_.Exec(fmt::format("RENAME TABLE {0} TO {0}_away", table_));
  }
  ~TableAway() { db_.Exec(fmt::format("RENAME TABLE {0}_away TO {0}", table_)); }

 private:
  // Held by reference, so a TableAway must not outlive the database it was given.
  TestDatabase& db_;
  std::string table_;
};

// ---- tools ----

TEST_F(SubmissionsTest, ToolSubmissionAsJson) {
  std::string png = TinyPng();
  remote_->Set("/shot.png", LoopbackHttp::Reply::Image(png));
  Json body = ToolBody();
  // Six pictures: a data URL, an empty string, a data URL whose payload is not base64, a stored
  // uploads path, a served remote image, and a remote path the loopback server has no reply for.
  body["images"] = {"data:image/png;base64,iVBORw0KGgo=", "", "data:image/png;base64,@@@@",
                    "/uploads/images/2024/01/kept.png", remote_->Url("/shot.png"), remote_->Url("/missing.png")};
  // An empty type is stored as "external", as the row check below shows.
  body["type"] = "";

  auto res = SendJson("POST", "/tools/submit", body, alice_);
  ASSERT_EQ(res.status, 200) << res.body;
  Json answer = res.Json();
  EXPECT_EQ(Keys(answer), (std::vector<std::string>{"data", "message"}));
  EXPECT_EQ(answer["message"], "Tool submitted successfully");
  Json data = answer["data"];
  EXPECT_EQ(Keys(data), (std::vector<std::string>{"auditStatus", "auditTime", "rejectReason", "resource", "resourceId",
                                                  "resourceType", "submitTime", "submitor"}));
  int64_t id = data["resourceId"];
  EXPECT_EQ(data["resource"], "https://hammer.example");
  EXPECT_EQ(data["resourceType"], "tool");
  EXPECT_EQ(data["auditStatus"], "pending");
  EXPECT_TRUE(data["auditTime"].is_null());
  EXPECT_TRUE(data["rejectReason"].is_null());
  EXPECT_EQ(data["submitor"], "alice");
  EXPECT_TRUE(std::regex_match(data["submitTime"].get<std::string>(), kSpaceTime)) << data["submitTime"];

  auto row = db_->Query(fmt::format(
      "SELECT resource_type, resource_name, resource_link, description, description_detail, category, tool_type, "
      "submitter_id, status FROM tools WHERE resource_id = {}", id));
  ASSERT_EQ(row.size(), 1u);
  std::vector<std::string> values;
  for (const auto& v : row[0]) values.push_back(v.value_or("<null>"));
  EXPECT_EQ(values, (std::vector<std::string>{"tool", "Hammer", "https://hammer.example", "hits things",
                                              "hits things hard", "dev", "external", std::to_string(alice_),
                                              "pending"}));
  EXPECT_EQ(Column(fmt::format("SELECT tag FROM tool_tags WHERE tool_id = {} ORDER BY id", id)),
            (std::vector<std::string>{"cli", "fast"}));
  EXPECT_EQ(Column(fmt::format("SELECT user_id FROM tool_contributors WHERE tool_id = {}", id)),
            (std::vector<std::string>{std::to_string(alice_)}));

  // The empty and the broken picture are dropped; the rest keep consecutive places.
  auto images = db_->Query(fmt::format("SELECT image_url, sort_order FROM tool_images WHERE tool_id = {} "
                                       "ORDER BY sort_order", id));
  // Traced: the decoded data URL is at 0, the kept path at 1, the fetched remote image at 2, and
  // the remote URL that failed is kept as sent at 3.
  ASSERT_EQ(images.size(), 4u);
  for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i][1], std::to_string(i));
  // Stored names are 16 lower-case hex characters in a year/month folder, with a .png extension
  // for these PNG pictures.
  const std::regex stored("^/uploads/images/[0-9]{4}/[0-9]{2}/[0-9a-f]{16}\\.png$");
  EXPECT_TRUE(std::regex_match(*images[0][0], stored)) << *images[0][0];
  EXPECT_EQ(images[1][0], "/uploads/images/2024/01/kept.png");
  EXPECT_TRUE(std::regex_match(*images[2][0], stored)) << *images[2][0];
  EXPECT_EQ(images[3][0], remote_->Url("/missing.png"));
  // The fetched copy is served back with the same bytes as the remote reply.
  EXPECT_EQ(srv_->Get(*images[2][0]).body, png);
  // The first data URL's payload decodes to exactly these 8 bytes, served back from disk.
  EXPECT_EQ(srv_->Get(*images[0][0]).body, std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(SubmissionsTest, ToolSubmissionAsForms) {
  // url-encoded, with three tags in the order sent and a type
  auto res = SendForm("POST", "/tools/submit",
                      {{"name", "Saw"}, {"link", "https://saw.example"}, {"description", "d"},
                       {"description_detail", "dd"}, {"catagory", "wood"}, {"tags", "b"}, {"tags", "a"},
                       {"tags", "c"}, {"type", "desktop"}, {"images", "data:image/gif;base64,R0lGODlh"}},
                      alice_);
  ASSERT_EQ(res.status, 200) << res.body;
  int64_t id = res.Json()["data"]["resourceId"];
  EXPECT_EQ(res.Json()["data"]["resource"], "https://saw.example");
  // The tags keep the order sent, b, a, c, checked through the order of their row ids.
  EXPECT_EQ(Column(fmt::format("SELECT tag FROM tool_tags WHERE tool_id = {} ORDER BY id", id)),
            (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(Column(fmt::format("SELECT tool_type FROM tools WHERE resource_id = {}", id)),
            (std::vector<std::string>{"desktop"}));
  // The gif data URL becomes one stored image.
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM tool_images WHERE tool_id = {}", id)), 1);

  // multipart
  auto [body, type] = Multipart({Field("name", "Drill"),
                                 Field("link", "https://drill.example"),
                                 Field("description", "d"),
                                 Field("description_detail", "dd"),
                                 Field("catagory", "metal"),
                                 Field("tags", "x")});
  // Sent as bob_, with the multipart content type carrying its boundary.
  auto multi = Raw("POST", "/tools/submit", body, type, bob_);
  ASSERT_EQ(multi.status, 200) << multi.body;
  EXPECT_EQ(multi.Json()["data"]["submitor"], "bob");
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT submitter_id FROM tools WHERE resource_id = {}",
                                      multi.Json()["data"]["resourceId"].get<int64_t>())),
            bob_);
}

TEST_F(SubmissionsTest, ToolSubmissionRefusals) {
  // Counted first, so the end can show that no refused request added a tool.
  int64_t before = db_->QueryInt("SELECT COUNT(*) FROM tools");
  Json noTags = ToolBody();
  noTags.erase("tags");
  Json nullTags = ToolBody();
  nullTags["tags"] = nullptr;
  Json emptyTags = ToolBody();
  emptyTags["tags"] = Json::array();
  Json noNameNoLink = ToolBody();
  noNameNoLink.erase("name");
  noNameNoLink["link"] = "";

  // A JSON body labelled with a charset is read as a form, so its fields go missing. An empty tag
  // list passes binding but fails the later check. A missing or null tags key fails binding with
  // the validator's text. Two missing fields are joined by a newline.
  struct Case {
    std::string name;
    HttpResponse res;
    std::string message;  // exact, or a prefix when it ends in ": "
  } cases[] = {
      {"charset makes it a form", Raw("POST", "/tools/submit", ToolBody().dump(), "application/json; charset=utf-8",
                                      alice_),
       "Missing required fields"},
      {"empty tag list", SendJson("POST", "/tools/submit", emptyTags, alice_), "Missing required fields"},
      {"no tags", SendJson("POST", "/tools/submit", noTags, alice_),
       "Invalid request data: Key: 'ToolSubmitRequest.Tags' Error:Field validation for 'Tags' failed on the "
       "'required' tag"},
      {"null tags", SendJson("POST", "/tools/submit", nullTags, alice_),
       "Invalid request data: Key: 'ToolSubmitRequest.Tags' Error:Field validation for 'Tags' failed on the "
       "'required' tag"},
      {"two fields", SendJson("POST", "/tools/submit", noNameNoLink, alice_),
       "Invalid request data: Key: 'ToolSubmitRequest.Name' Error:Field validation for 'Name' failed on the "
       "'required' tag\nKey: 'ToolSubmitRequest.Link' Error:Field validation for 'Link' failed on the 'required' "
       "tag"},
      {"not JSON", Raw("POST", "/tools/submit", "{\"name\": ", "application/json", alice_), "Invalid request data: "},
      {"form without category", SendForm("POST", "/tools/submit",
                                         {{"name", "n"}, {"link", "l"}, {"description", "d"},
                                          {"description_detail", "dd"}, {"tags", "t"}},
                                         alice_),
       "Missing required fields"},
      {"form without tags", SendForm("POST", "/tools/submit",
                                     {{"name", "n"}, {"link", "l"}, {"description", "d"}, {"description_detail", "dd"},
                                      {"catagory", "c"}},
                                     alice_),
       "Missing required fields"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.res.status, 400) << c.res.body;
    std::string message = c.res.Json().at("message");
    // A message ending in ": " fixes only the prefix, and the parser's detail after it must not be
    // empty.
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(message.starts_with(c.message) && message.size() > c.message.size()) << message;
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_TRUE(c.res.Json().at("data").is_null());
  }
  // No refused case left a tools row behind.
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM tools"), before);

  // The debug lines show the path each refusal took: the binding error, the exact content type
  // seen (ending at the newline), the user id, and the form validation dump with its empty
  // Category.
  EXPECT_TRUE(srv_->WaitForLog("[DEBUG] SubmitTool binding error: Key: 'ToolSubmitRequest.Tags'"));
  EXPECT_TRUE(srv_->WaitForLog("[DEBUG] SubmitTool Content-Type: application/json\n"));
  EXPECT_TRUE(srv_->WaitForLog(fmt::format("[DEBUG] SubmitTool userID: {}\n", alice_)));
  EXPECT_TRUE(srv_->WaitForLog(
      "[DEBUG] SubmitTool validation failed: Name=n, Link=l, Description=d, DescriptionDetail=dd, Category=, "
      "Tags=[t]\n"));
}

// A token for an id with no user row still submits, and submitor comes back empty. The success log
// prints the tags space-separated in brackets and an empty image list.
TEST_F(SubmissionsTest, ToolSubmitorIsEmptyWithoutAUserRow) {
  auto res = srv_->Send("POST", "/tools/submit", ToolBody("Ghost tool"), srv_->Token(987654, "ghost"));
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json()["data"]["submitor"], "");
  EXPECT_TRUE(srv_->WaitForLog("[DEBUG] SubmitTool success: Name=Ghost tool, Tags=[cli fast], Images=[]\n"));
}

TEST_F(SubmissionsTest, ToolUpdateByItsSubmitterWhilePending) {
  Json first = ToolBody("Wrench");
  first["images"] = {"/uploads/images/2024/01/a.png", "/uploads/images/2024/01/b.png"};
  int64_t id = SubmitTool(first);
  std::string path = fmt::format("/tools/{}", id);

  Json changed = ToolBody("Wrench 2");
  changed["tags"] = {"new"};
  // The empty entry is dropped, so the one remaining image takes place 0.
  changed["images"] = {"", "/uploads/images/2024/02/c.png"};
  changed["type"] = "web";
  auto res = SendJson("PUT", path, changed, alice_);
  ASSERT_EQ(res.status, 200) << res.body;
  // An update answer holds only the message, with no data key.
  EXPECT_EQ(res.Json(), (Json{{"message", "Tool updated successfully"}}));
  EXPECT_EQ(Column(fmt::format("SELECT CONCAT(resource_name, '|', tool_type, '|', status) FROM tools "
                               "WHERE resource_id = {}", id)),
            (std::vector<std::string>{"Wrench 2|web|pending"}));
  EXPECT_EQ(Column(fmt::format("SELECT tag FROM tool_tags WHERE tool_id = {}", id)),
            (std::vector<std::string>{"new"}));
  EXPECT_EQ(Column(fmt::format("SELECT CONCAT(sort_order, ':', image_url) FROM tool_images WHERE tool_id = {}", id)),
            (std::vector<std::string>{"0:/uploads/images/2024/02/c.png"}));

  // Empty lists clear tags and pictures; a form body works as well.
  Json cleared = ToolBody("Wrench 3");
  // Empty arrays, not missing keys, clear the tags and the pictures.
  cleared["tags"] = Json::array();
  cleared["images"] = Json::array();
  ASSERT_EQ(SendJson("PUT", path, cleared, alice_).status, 200);
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM tool_tags WHERE tool_id = {}", id)), 0);
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM tool_images WHERE tool_id = {}", id)), 0);

  // The form sends no type, so the type goes back to "external" (checked below).
  auto form = SendForm("PUT", path,
                       {{"name", "Wrench 4"}, {"link", "l"}, {"description", "d"}, {"description_detail", "dd"},
                        {"catagory", "c"}, {"tags", "t1"}, {"tags", "t2"}},
                       alice_);
  ASSERT_EQ(form.status, 200) << form.body;
  EXPECT_EQ(Column(fmt::format("SELECT tag FROM tool_tags WHERE tool_id = {} ORDER BY id", id)),
            (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(Column(fmt::format("SELECT tool_type FROM tools WHERE resource_id = {}", id)),
            (std::vector<std::string>{"external"}));
  // Repeated updates add no second contributor row.
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM tool_contributors WHERE tool_id = {}", id)), 1);
}

TEST_F(SubmissionsTest, ToolUpdateRefusals) {
  int64_t id = SubmitTool(ToolBody("Pliers"));
  std::string path = fmt::format("/tools/{}", id);
  Json missingName = ToolBody();
  missingName.erase("name");

  // A missing name on update gives the bare message, without the validator detail a submission
  // shows.
  ExpectError(SendJson("PUT", path, missingName, alice_), 400, "Invalid request data");
  // Ownership, existence and status failures come back as 500 with the service's error text.
  ExpectError(SendJson("PUT", path, ToolBody("Stolen"), bob_), 500, "unauthorized: you can only update your own tools");
  ExpectError(SendJson("PUT", "/tools/999999", ToolBody(), alice_), 500,
              "tool not found: sql: no rows in result set");
  // A non-numeric id gets the same not-found answer as an unknown one.
  ExpectError(SendJson("PUT", "/tools/not-a-number", ToolBody(), alice_), 500,
              "tool not found: sql: no rows in result set");

  // Approving the tool directly in the database makes the pending check fail.
  db_->Exec(fmt::format("UPDATE tools SET status = 'approved' WHERE resource_id = {}", id));
  ExpectError(SendJson("PUT", path, ToolBody("Late"), alice_), 500, "only pending tools can be updated");
  // Ownership is checked before status, since bob_ still gets the ownership message on an approved
  // tool.
  ExpectError(SendJson("PUT", path, ToolBody("Late"), bob_), 500, "unauthorized: you can only update your own tools");
  EXPECT_EQ(Column(fmt::format("SELECT resource_name FROM tools WHERE resource_id = {}", id)),
            (std::vector<std::string>{"Pliers"}));
}

// A step that fails after the transaction began leaves nothing of the update behind.
TEST_F(SubmissionsTest, FailedToolUpdateRollsBack) {
  Json body = ToolBody("Chisel");
  body["images"] = {"/uploads/images/2024/01/chisel.png"};
  int64_t id = SubmitTool(body);

  Json changed = ToolBody("Chisel 2");
  changed["tags"] = {"replaced"};
  HttpResponse res;
  {
    // With tool_images hidden, the delete of old images fails inside the update's transaction.
    TableAway away(*db_, "tool_images");
    res = SendJson("PUT", fmt::format("/tools/{}", id), changed, alice_);
  }
  EXPECT_EQ(res.status, 500);
  EXPECT_TRUE(res.Json()["message"].get<std::string>().starts_with("failed to delete old images: ")) << res.body;
  // The name, both tags and the single image are all as before the update.
  EXPECT_EQ(Column(fmt::format("SELECT resource_name FROM tools WHERE resource_id = {}", id)),
            (std::vector<std::string>{"Chisel"}));
  EXPECT_EQ(Column(fmt::format("SELECT tag FROM tool_tags WHERE tool_id = {} ORDER BY id", id)),
            (std::vector<std::string>{"cli", "fast"}));
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM tool_images WHERE tool_id = {}", id)), 1);
}

// A failed insert of the tool row itself leaves no tool behind; a failed child insert is skipped.
TEST_F(SubmissionsTest, ToolSubmissionFailuresAndSkippedChildren) {
  int64_t before = db_->QueryInt("SELECT COUNT(*) FROM tools");
  {
    // With tools hidden, the very first insert fails and the request answers 500.
    TableAway away(*db_, "tools");
    auto res = SendJson("POST", "/tools/submit", ToolBody("Nowhere"), alice_);
    EXPECT_EQ(res.status, 500);
    EXPECT_TRUE(res.Json()["message"].get<std::string>().starts_with("failed to insert tool: ")) << res.body;
  }
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM tools"), before);

  Json body = ToolBody("Tagless");
  body["images"] = {"/uploads/images/2024/01/t.png"};
  int64_t id = 0;
  {
    // With tool_tags hidden, the submission still succeeds: the tool, image and contributor rows
    // are written and only the tags are skipped.
    TableAway away(*db_, "tool_tags");
    id = SubmitTool(body);
  }
  EXPECT_EQ(Column(fmt::format("SELECT status FROM tools WHERE resource_id = {}", id)),
            (std::vector<std::string>{"pending"}));
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM tool_tags WHERE tool_id = {}", id)), 0);
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM tool_images WHERE tool_id = {}", id)), 1);
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM tool_contributors WHERE tool_id = {}", id)), 1);
}

// Every refusal of an update is decided before any picture is fetched: the remote server never
// hears of a request that is refused.
TEST_F(SubmissionsTest, ToolUpdateRefusesBeforeFetching) {
  remote_->Set("/update.png", LoopbackHttp::Reply::Image(TinyPng()));
  int64_t id = SubmitTool(ToolBody("Saw"));
  std::string path = fmt::format("/tools/{}", id);
  Json body = ToolBody("Saw 2");
  body["images"] = {remote_->Url("/update.png")};

  ExpectError(SendJson("PUT", path, body, bob_), 500, "unauthorized: you can only update your own tools");
  ExpectError(SendJson("PUT", "/tools/999999", body, alice_), 500, "tool not found: sql: no rows in result set");
  db_->Exec(fmt::format("UPDATE tools SET status = 'approved' WHERE resource_id = {}", id));
  ExpectError(SendJson("PUT", path, body, alice_), 500, "only pending tools can be updated");
  // After three refusals the remote picture was never fetched.
  EXPECT_EQ(remote_->Requests("/update.png"), 0u);

  db_->Exec(fmt::format("UPDATE tools SET status = 'pending' WHERE resource_id = {}", id));
  // Once the tool is pending again, the same update is accepted and fetches the picture exactly
  // once.
  ASSERT_EQ(SendJson("PUT", path, body, alice_).status, 200);
  EXPECT_EQ(remote_->Requests("/update.png"), 1u);
}

// Pictures stored for a submission or an update that is then not saved are removed again.
TEST_F(SubmissionsTest, FailedSubmissionKeepsNoStoredPicture) {
  remote_->Set("/lost.png", LoopbackHttp::Reply::Image(TinyPng()));
  const fs::path images = fs::path(srv_->WorkDir()) / "uploads" / "images";
  // Counts regular files under uploads/images, and returns 0 while that folder does not exist yet.
  auto files = [&] {
    size_t n = 0;
    if (fs::exists(images)) {
      for (const auto& entry : fs::recursive_directory_iterator(images)) n += entry.is_regular_file() ? 1 : 0;
    }
    return n;
  };
  int64_t id = SubmitTool(ToolBody("Level"));
  // The count after one successful submission without pictures is the baseline.
  const size_t before = files();

  Json body = ToolBody("Level 2");
  // A data URL and a remote image, both of which are written to disk before the failing insert.
  body["images"] = {"data:image/png;base64,iVBORw0KGgo=", remote_->Url("/lost.png")};
  {
    TableAway away(*db_, "tool_images");
    auto update = SendJson("PUT", fmt::format("/tools/{}", id), body, alice_);
    EXPECT_EQ(update.status, 500) << update.body;
  }
  {
    TableAway away(*db_, "tools");
    auto submit = SendJson("POST", "/tools/submit", body, alice_);
    EXPECT_EQ(submit.status, 500) << submit.body;
  }
  // Two fetches show both requests stored their pictures before failing. An unchanged file count
  // then means those files were deleted again.
  EXPECT_EQ(remote_->Requests("/lost.png"), 2u) << "both requests got as far as storing their pictures";
  EXPECT_EQ(files(), before);
}

TEST_F(SubmissionsTest, ToolsWithoutTheTypeColumn) {
  // Dropping tool_type shows that submit and update both work without the column.
  db_->Exec("ALTER TABLE tools DROP COLUMN tool_type");
  Json body = ToolBody("Old schema");
  body["type"] = "cli";
  auto submitted = SendJson("POST", "/tools/submit", body, alice_);
  HttpResponse updated;
  // Updates only when the submit worked. The column is restored before any ASSERT, so a failure
  // cannot leave the schema changed for later tests.
  if (submitted.status == 200) {
    body["name"] = "Old schema 2";
    updated = SendJson("PUT", fmt::format("/tools/{}", submitted.Json()["data"]["resourceId"].get<int64_t>()), body,
                       alice_);
  }
  // tool_type comes back nullable after category, so the row written meanwhile reads NULL there.
  db_->Exec("ALTER TABLE tools ADD COLUMN tool_type VARCHAR(255) NULL AFTER category");

  ASSERT_EQ(submitted.status, 200) << submitted.body;
  EXPECT_EQ(updated.status, 200) << updated.body;
  int64_t id = submitted.Json()["data"]["resourceId"];
  EXPECT_EQ(Column(fmt::format("SELECT CONCAT(resource_name, '|', COALESCE(tool_type, 'NULL')) FROM tools "
                               "WHERE resource_id = {}", id)),
            (std::vector<std::string>{"Old schema 2|NULL"}));
}

// ---- projects ----

Json ProjectBody(std::string name = "Compiler") {
  // The images are a data URL and an empty string. Projects store both as sent, unlike tools.
  return {{"name", std::move(name)},
          {"description", "compiles"},
          {"detail", "a long story"},
          {"github", "https://github.com/example/compiler"},
          {"techStack", {"C++", "LLVM"}},
          {"catagory", "tools"},
          {"images", {"data:image/png;base64,AAAA", ""}}};
}

TEST_F(SubmissionsTest, ProjectUpload) {
  auto res = SendJson("POST", "/projects/upload", ProjectBody(), alice_);
  ASSERT_EQ(res.status, 200) << res.body;
  Json answer = res.Json();
  EXPECT_EQ(answer["message"], "Project uploaded successfully");
  Json data = answer["data"];
  EXPECT_EQ(Keys(data), (std::vector<std::string>{"auditStatus", "auditTime", "rejectReason", "resource", "resourceId",
                                                  "resourceType", "submitTime", "submitor"}));
  EXPECT_EQ(data["resource"], "https://github.com/example/compiler");
  // The answer calls the type "resource", while the stored row says "project".
  EXPECT_EQ(data["resourceType"], "resource");
  EXPECT_EQ(data["auditStatus"], "pending");
  EXPECT_EQ(data["submitor"], "alice");
  EXPECT_TRUE(std::regex_match(data["submitTime"].get<std::string>(), kSpaceTime));
  int64_t id = data["resourceId"];

  // CONCAT_WS skips NULLs but keeps empty strings, so the double bar shows cover stored as an
  // empty string.
  EXPECT_EQ(Column(fmt::format("SELECT CONCAT_WS('|', resource_type, name, description, detail, github_url, category, "
                               "cover, status) FROM projects WHERE project_id = {}", id)),
            (std::vector<std::string>{"project|Compiler|compiles|a long story|https://github.com/example/compiler|"
                                      "tools||pending"}));
  EXPECT_EQ(Column(fmt::format("SELECT tech FROM project_tech_stack WHERE project_id = {} ORDER BY id", id)),
            (std::vector<std::string>{"C++", "LLVM"}));
  // Pictures are kept exactly as sent, the empty one included.
  EXPECT_EQ(Column(fmt::format("SELECT CONCAT(sort_order, ':', image_url) FROM project_images WHERE project_id = {} "
                               "ORDER BY sort_order", id)),
            (std::vector<std::string>{"0:data:image/png;base64,AAAA", "1:"}));
  EXPECT_EQ(Column(fmt::format("SELECT user_id FROM project_authors WHERE project_id = {}", id)),
            (std::vector<std::string>{std::to_string(alice_)}));

  // Without github the answer's resource is empty, and an empty technology list is accepted on
  // upload.
  Json noGithub = ProjectBody("No repo");
  noGithub.erase("github");
  noGithub["techStack"] = Json::array();
  auto bare = SendJson("POST", "/projects/upload", noGithub, alice_);
  ASSERT_EQ(bare.status, 200) << bare.body;
  EXPECT_EQ(bare.Json()["data"]["resource"], "");

  Json noTech = ProjectBody();
  noTech.erase("techStack");
  Json noCategory = ProjectBody();
  noCategory.erase("catagory");
  // A missing techStack key or a missing category is refused at binding.
  ExpectError(SendJson("POST", "/projects/upload", noTech, alice_), 400, "Invalid request data");
  ExpectError(SendJson("POST", "/projects/upload", noCategory, alice_), 400, "Invalid request data");
  ExpectError(Raw("POST", "/projects/upload", "{", "application/json", alice_), 400, "Invalid request data");
}

TEST_F(SubmissionsTest, ProjectUpdateByAuthors) {
  int64_t id = SendJson("POST", "/projects/upload", ProjectBody("Linker"), alice_).Json()["data"]["resourceId"];
  std::string path = fmt::format("/projects/{}", id);

  // Pending: saved, but there is no public detail to show.
  Json changed = ProjectBody("Linker 2");
  changed["techStack"] = {"Rust"};
  // The images key is left out entirely.
  changed.erase("images");
  auto res = SendJson("PUT", path, changed, alice_);
  ASSERT_EQ(res.status, 200) << res.body;
  // A pending project's answer has data set to null.
  EXPECT_EQ(res.Json(), (Json{{"data", nullptr}, {"message", "Project updated successfully"}}));
  EXPECT_EQ(Column(fmt::format("SELECT CONCAT(name, '|', status) FROM projects WHERE project_id = {}", id)),
            (std::vector<std::string>{"Linker 2|pending"}));
  EXPECT_EQ(Column(fmt::format("SELECT tech FROM project_tech_stack WHERE project_id = {}", id)),
            (std::vector<std::string>{"Rust"}));
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM project_images WHERE project_id = {}", id)), 0)
      << "an update without pictures removes them all";

  // A second author, added by other means, may edit too; an empty technology list clears them.
  db_->Exec(fmt::format("INSERT INTO project_authors (project_id, user_id) VALUES ({}, {})", id, bob_));
  Json byBob = ProjectBody("Linker 3");
  byBob["techStack"] = Json::array();
  byBob["images"] = {"/uploads/images/2024/01/l.png"};
  ASSERT_EQ(SendJson("PUT", path, byBob, bob_).status, 200);
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM project_tech_stack WHERE project_id = {}", id)), 0);

  // Approved: the answer is the public detail.
  db_->Exec(fmt::format("UPDATE projects SET status = 'approved' WHERE project_id = {}", id));
  // The status stays approved, and the returned detail holds the values ProjectBody sent,
  // including both images.
  auto approved = SendJson("PUT", path, ProjectBody("Linker 4"), alice_);
  ASSERT_EQ(approved.status, 200) << approved.body;
  Json detail = approved.Json()["data"];
  ASSERT_TRUE(detail.is_object()) << approved.body;
  EXPECT_EQ(detail["projectId"], id);
  EXPECT_EQ(detail["name"], "Linker 4");
  EXPECT_EQ(detail["techStack"], (Json{"C++", "LLVM"}));
  EXPECT_EQ(detail["images"], (Json{"data:image/png;base64,AAAA", ""}));
  EXPECT_EQ(Column(fmt::format("SELECT status FROM projects WHERE project_id = {}", id)),
            (std::vector<std::string>{"approved"}));
}

TEST_F(SubmissionsTest, ProjectUpdateRefusals) {
  int64_t id = SendJson("POST", "/projects/upload", ProjectBody("Loader"), alice_).Json()["data"]["resourceId"];
  // Not being an author and a missing project give the same message.
  ExpectError(SendJson("PUT", fmt::format("/projects/{}", id), ProjectBody("Mine now"), bob_), 500,
              "unauthorized: user is not the author of this project");
  ExpectError(SendJson("PUT", "/projects/999999", ProjectBody(), alice_), 500,
              "unauthorized: user is not the author of this project");
  Json noName = ProjectBody();
  // An empty name is refused just like a missing one.
  noName["name"] = "";
  ExpectError(SendJson("PUT", fmt::format("/projects/{}", id), noName, alice_), 400, "Invalid request data");
  EXPECT_EQ(Column(fmt::format("SELECT name FROM projects WHERE project_id = {}", id)),
            (std::vector<std::string>{"Loader"}));
}

// ---- courses ----

TEST_F(SubmissionsTest, CourseSubmission) {
  // Teachers and categories are lists, the credit is a number, and resources is a list. The
  // resources are written to neither resource table, as the counts below show.
  Json body = {{"name", "Algorithms"},       {"semester", "2024 spring"}, {"credit", 3},
               {"teacher", {"Li", "Wang"}}, {"category", {"CS", "Math"}}, {"cover", "data:image/png;base64,AAAA"},
               {"resources", {"r1", "r2"}}};
  int64_t webBefore = db_->QueryInt("SELECT COUNT(*) FROM course_resources_web");
  int64_t uploadBefore = db_->QueryInt("SELECT COUNT(*) FROM course_resources_upload");
  auto res = SendJson("POST", "/course/submit", body, alice_);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json()["message"], "Course submitted successfully");
  Json data = res.Json()["data"];
  EXPECT_EQ(Keys(data), (std::vector<std::string>{"auditStatus", "auditTime", "name", "rejectReason", "resourceId",
                                                  "resourceType", "submitTime", "submitor"}));
  EXPECT_EQ(data["name"], "Algorithms");
  EXPECT_EQ(data["resourceType"], "course");
  EXPECT_EQ(data["auditStatus"], "pending");
  EXPECT_TRUE(data["auditTime"].is_null() && data["rejectReason"].is_null());
  EXPECT_EQ(data["submitor"], "alice");
  EXPECT_TRUE(std::regex_match(data["submitTime"].get<std::string>(), kSpaceTime));
  int64_t id = data["resourceId"];

  EXPECT_EQ(Column(fmt::format("SELECT CONCAT_WS('|', resource_type, name, semester, credit, cover) FROM courses "
                               "WHERE course_id = {}", id)),
            (std::vector<std::string>{"course|Algorithms|2024 spring|3|data:image/png;base64,AAAA"}));
  EXPECT_EQ(Column(fmt::format("SELECT teacher_name FROM course_teachers WHERE course_id = {} ORDER BY id", id)),
            (std::vector<std::string>{"Li", "Wang"}));
  EXPECT_EQ(Column(fmt::format("SELECT category FROM course_categories WHERE course_id = {} ORDER BY id", id)),
            (std::vector<std::string>{"CS", "Math"}));
  EXPECT_EQ(Column(fmt::format("SELECT user_id FROM course_contributors WHERE course_id = {}", id)),
            (std::vector<std::string>{std::to_string(alice_)}));
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM course_resources_web"), webBefore);
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM course_resources_upload"), uploadBefore);

  // A form without a credit stores 0.
  auto form = SendForm("POST", "/course/submit", {{"name", "Databases"}, {"teacher", "Zhao"}}, bob_);
  ASSERT_EQ(form.status, 200) << form.body;
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT credit FROM courses WHERE course_id = {}",
                                      form.Json()["data"]["resourceId"].get<int64_t>())),
            0);

  int64_t courses = db_->QueryInt("SELECT COUNT(*) FROM courses");
  // No name, a string credit in JSON, and a non-numeric credit in a form are all binding failures
  // that add no course.
  ExpectError(SendJson("POST", "/course/submit", Json{{"semester", "x"}}, alice_), 400, "Invalid request data");
  ExpectError(SendJson("POST", "/course/submit", Json{{"name", "X"}, {"credit", "three"}}, alice_), 400,
              "Invalid request data");
  ExpectError(SendForm("POST", "/course/submit", {{"name", "X"}, {"credit", "3x"}}, alice_), 400,
              "Invalid request data");
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM courses"), courses);
}

TEST_F(SubmissionsTest, CourseResourceUpload) {
  int64_t course = SendJson("POST", "/course/submit", Json{{"name", "Networks"}}, alice_).Json()["data"]["resourceId"];
  std::string path = fmt::format("/course/{}/resources", course);

  // A link and a stored file address make two rows. The answer reports "teach" even though the
  // query asks for video.
  auto both = SendJson("POST", path + "?resourceType=video",
                       Json{{"resource", "https://rfc-editor.org"}, {"file", "/uploads/images/2024/01/notes.png"},
                            {"description", "reading"}, {"tags", {"a"}}},
                       bob_);
  ASSERT_EQ(both.status, 200) << both.body;
  EXPECT_EQ(both.Json()["message"], "Resource uploaded successfully");
  Json data = both.Json()["data"];
  EXPECT_EQ(Keys(data), (std::vector<std::string>{"auditStatus", "auditTime", "rejectReason", "resource1", "resource2",
                                                  "resourceId", "resourceType", "submitTime"}));
  // MAX per course finds the rows just written, since only this test uses this course.
  int64_t webID = db_->QueryInt(fmt::format("SELECT MAX(resource_id) FROM course_resources_web WHERE course_id = {}",
                                            course));
  int64_t fileID = db_->QueryInt(
      fmt::format("SELECT MAX(resource_id) FROM course_resources_upload WHERE course_id = {}", course));
  // When both rows exist, the link's id leads.
  EXPECT_EQ(data["resourceId"], webID);
  EXPECT_EQ(data["resourceType"], "teach");
  EXPECT_EQ(data["resource1"],
            (Json{{"resource_id", webID}, {"resource_intro", "reading"}, {"resource_url", "https://rfc-editor.org"}}));
  EXPECT_EQ(data["resource2"], (Json{{"resource_id", fileID},
                                     {"resource_intro", "reading"},
                                     {"resource_upload", "/uploads/images/2024/01/notes.png"}}));
  EXPECT_EQ(data["auditStatus"], "pending");
  EXPECT_TRUE(std::regex_match(data["submitTime"].get<std::string>(), kSpaceTime));

  // Only a file: its id leads. Only a description: nothing written, the user still counts.
  auto fileOnly = SendJson("POST", path, Json{{"file", "/uploads/x.pdf"}, {"description", "slides"}}, bob_);
  ASSERT_EQ(fileOnly.status, 200) << fileOnly.body;
  EXPECT_TRUE(fileOnly.Json()["data"]["resource1"].is_null());
  EXPECT_EQ(fileOnly.Json()["data"]["resourceId"], fileOnly.Json()["data"]["resource2"]["resource_id"]);

  auto none = SendForm("POST", path, {{"description", "nothing"}}, bob_);
  ASSERT_EQ(none.status, 200) << none.body;
  // With neither a link nor a file, resourceId is 0 and both slots are null, yet bob_ is still
  // added as a contributor.
  EXPECT_EQ(none.Json()["data"]["resourceId"], 0);
  EXPECT_TRUE(none.Json()["data"]["resource1"].is_null());
  EXPECT_TRUE(none.Json()["data"]["resource2"].is_null());
  EXPECT_EQ(none.Json()["data"]["resourceType"], "teach");
  // Both the course's submitter and bob_ appear, once each, after the uploads.
  EXPECT_EQ(Column(fmt::format("SELECT user_id FROM course_contributors WHERE course_id = {} ORDER BY user_id",
                               course)),
            (std::vector<std::string>{std::to_string(alice_), std::to_string(bob_)}));

  // Binding failures: no description, and a real file part where a stored address belongs.
  ExpectError(SendJson("POST", path, Json{{"resource", "https://x"}}, bob_), 400, "Invalid request data");
  // A real file part where a stored address is bound is refused.
  auto [multi, type] = Multipart({Field("description", "d"),
                                  FilePart("file", "notes.pdf", "content", "application/pdf")});
  ExpectError(Raw("POST", path, multi, type, bob_), 400, "Invalid request data");
}

// Resource uploads run statement by statement: a failing file row keeps the link row before it.
TEST_F(SubmissionsTest, CourseResourceUploadHasNoTransaction) {
  int64_t course = SendJson("POST", "/course/submit", Json{{"name", "Compilers"}}, alice_).Json()["data"]["resourceId"];
  HttpResponse res;
  {
    // With the upload table hidden, the file insert fails after the link insert.
    TableAway away(*db_, "course_resources_upload");
    res = SendJson("POST", fmt::format("/course/{}/resources", course),
                   Json{{"resource", "https://dragon.example"}, {"file", "/uploads/f.pdf"}, {"description", "d"}},
                   bob_);
  }
  EXPECT_EQ(res.status, 500);
  EXPECT_TRUE(res.Json()["message"].get<std::string>().starts_with("failed to upload file resource: ")) << res.body;
  // The link row stays. bob_ is not added as a contributor, so that step comes after the file
  // insert.
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM course_resources_web WHERE course_id = {}", course)), 1);
  EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM course_contributors WHERE course_id = {} AND user_id = {}",
                                      course, bob_)),
            0);
}

}  // namespace
