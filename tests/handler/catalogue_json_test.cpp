/*
 * Checks the exact JSON text the handler layer writes for catalogue records: tool pages and
 * details, project pages and details, course details, and the answers to resource and submission
 * requests. Each test builds a model value, passes it to handler::ToJson or
 * handler::ReplyToolPage, and compares the whole output string. That pins key spelling, key order,
 * and null versus an empty list. ToJson output keys come out in byte order, and the model's
 * category is written under the key catagory.
 */
#include <gtest/gtest.h>

#include <string>

#include "handler/catalogue_json.h"

namespace {

// Builds one tool row whose other fields are fixed, so only the three list fields vary between
// cases. In the output, id becomes resourceId, name becomes resourceName and category becomes
// catagory.
model::ToolListItem Item(model::TextList image, model::TextList tags, model::TextList contributors) {
  return {.id = 7,
          .resourceType = "tool",
          .name = "Grep",
          .description = "d",
          .category = "cli",
          .image = std::move(image),
          .tags = std::move(tags),
          .contributors = std::move(contributors),
          .views = 3,
          .collections = 2,
          .loves = 1,
          .createdat = "2024-05-01"};
}

// A list that has no rows is null; one that is there but empty stays [] (the search's image).
TEST(CatalogueJson, ToolPage) {
  struct Case {
    const char* name;
    model::ToolPage page;
    std::string want;
  };
  // The expected object text up to the contributors value, which is the first key whose value
  // depends on the case.
  const std::string head = R"({"catagory":"cli","collections":2,"contributors":)";
  // An empty page is written as null rather than []. Vectors keep their element order, as tags b,
  // a shows.
  Case cases[] = {
      {"empty page", {}, "null"},
      {"no child rows",
       {{Item(std::nullopt, std::nullopt, std::nullopt)}},
       "[" + head +
           R"(null,"createdat":"2024-05-01","description":"d","image":null,"loves":1,"resourceId":7,)"
           R"("resourceName":"Grep","resourceType":"tool","tags":null,"views":3}])"},
      {"lists in row order, an empty image list kept",
       {{Item(std::vector<std::string>{}, std::vector<std::string>{"b", "a"}, std::vector<std::string>{"ann"})}},
       "[" + head +
           R"(["ann"],"createdat":"2024-05-01","description":"d","image":[],"loves":1,"resourceId":7,)"
           R"("resourceName":"Grep","resourceType":"tool","tags":["b","a"],"views":3}])"},
  };
  for (auto& c : cases) {
    http::Response res;
    handler::ReplyToolPage(res, c.page);
    EXPECT_EQ(res.Status(), 200) << c.name;
    // On success the payload is wrapped as data next to message "success".
    EXPECT_EQ(res.Body(), R"({"data":)" + c.want + R"(,"message":"success"})") << c.name;
  }
  http::Response failed;
  // A failed result gives status 500 and its error text as message, and the envelope writes
  // message before data.
  handler::ReplyToolPage(failed, Fail(ErrorKind::Internal, "failed to query tools: boom"));
  EXPECT_EQ(failed.Status(), 500);
  EXPECT_EQ(failed.Body(), R"({"message":"failed to query tools: boom","data":null})");
}

// A detail answer carries an empty comments array and the link under resourceLink. The present tag
// list is written as a list, and the missing image as null.
TEST(CatalogueJson, ToolDetail) {
  model::ToolDetail d{.id = 9,
                      .resourceType = "tool",
                      .name = "Grep",
                      .link = "https://example.org",
                      .description = "d",
                      .descriptionDetail = "dd",
                      .category = "cli",
                      .image = std::nullopt,
                      .tags = std::vector<std::string>{"x"},
                      .type = "external",
                      .views = 4,
                      .collections = 5,
                      .loves = 6,
                      .isLiked = true,
                      .isCollected = false,
                      .commentCount = 2,
                      .createdDate = "2024-05-01"};
  EXPECT_EQ(http::WriteJson(handler::ToJson(std::move(d))),
            R"({"catagory":"cli","collections":5,"comment_count":2,"comments":[],"createdDate":"2024-05-01",)"
            R"("description":"d","description_detail":"dd","image":null,"iscollected":false,"isliked":true,)"
            R"("loves":6,"resourceId":9,"resourceLink":"https://example.org","resourceName":"Grep",)"
            R"("resourceType":"tool","tags":["x"],"type":"external","views":4})");
}

// A project shows several fields under two or three names; each pair must stay equal, and a
// project without authors shows null under both author keys.
TEST(CatalogueJson, ProjectRecords) {
  model::ProjectPage page{{{.id = 3,
                            .resourceType = "project",
                            .name = "P",
                            .description = "d",
                            .category = "web",
                            .techStack = std::vector<std::string>{"c++"},
                            .authors = std::nullopt,
                            .cover = "/c.png",
                            .createdat = "2024-05-01",
                            .collections = 1,
                            .views = 2}}};
  // id appears as both id and projectId; cover as cover, coverImage and logo; createdat as
  // createdAt and createdat; and techStack as techStack and technologies. Missing authors give
  // null under both authername and contributors.
  EXPECT_EQ(http::WriteJson(handler::ToJson(std::move(page))),
            R"([{"authername":null,"category":"web","collections":1,"contributors":null,"cover":"/c.png",)"
            R"("coverImage":"/c.png","createdAt":"2024-05-01","createdat":"2024-05-01","description":"d","id":3,)"
            R"("logo":"/c.png","name":"P","projectId":3,"resourceType":"project","techStack":["c++"],)"
            R"("technologies":["c++"],"views":2}])");

  // The detail repeats detail as details, github as githubURL and githubUrl, and category as
  // catagory and category. logo takes coverImage rather than the empty cover, and each contributor
  // gets a fixed role string. isLiked and isCollected are not set and come out false.
  model::ProjectDetail d{.id = 3,
                         .resourceType = "project",
                         .name = "P",
                         .description = "d",
                         .detail = "long",
                         .github = "https://g",
                         .techStack = std::nullopt,
                         .category = "web",
                         .cover = "",
                         .coverImage = "/first.png",
                         .images = std::vector<std::string>{"/first.png"},
                         .views = 2,
                         .collections = 1,
                         .authorNames = std::vector<std::string>{"ann"},
                         .contributors = std::vector<model::ProjectContributor>{{7, "Ann", ""}},
                         .commentCount = 0,
                         .createdAt = "2024-05-01"};
  EXPECT_EQ(http::WriteJson(handler::ToJson(std::move(d))),
            R"({"author":["ann"],"catagory":"web","category":"web","collections":1,"comment_count":0,)"
            R"("comments":[],"contributors":[{"avatar":"","id":7,"name":"Ann","role":"贡献者"}],)"
            R"("cover":"","coverImage":"/first.png","createdAt":"2024-05-01","description":"d","detail":"long",)"
            R"("details":"long","githubURL":"https://g","githubUrl":"https://g","images":["/first.png"],)"
            R"("iscollected":false,"isliked":false,"logo":"/first.png","name":"P","projectId":3,)"
            R"("resourceType":"project","techStack":null,"technologies":null,"views":2})");
}

// "catagory" is the first category alone; resources that could not be read show null.
TEST(CatalogueJson, CourseDetail) {
  struct Case {
    const char* name;
    model::TextList category;
    model::CourseResources resources;
    std::string want;
  };
  Case cases[] = {
      {"no categories, no resources", std::nullopt, {}, R"("catagory":"","category":null,)"},
      {"first category, a link and a file",
       std::vector<std::string>{"math", "core"},
       {std::vector<model::CourseResource>{{5, "intro", "https://l"}},
        std::vector<model::CourseResource>{{6, "book", "/f.pdf"}}},
       R"("catagory":"math","category":["math","core"],)"},
  };
  for (auto& c : cases) {
    // Read before c.resources is moved into d, so the expected text is chosen from the case's own
    // data.
    const bool withResources = c.resources.web.has_value();
    // Fields left unset, such as views, credit, semester and teacher, come out as 0, an empty
    // string or null. loves appears under both likes and loves.
    model::CourseDetail d{.id = 4, .resourceType = "course", .name = "Algebra", .category = std::move(c.category),
                          .resources = std::move(c.resources), .loves = 3, .isCollected = true,
                          .createdAt = "2024-05-01"};
    // Link resources go under url_form with resource_url, and file resources go under upload_form
    // with resource_upload.
    const std::string urls = withResources
                                 ? R"([{"resource_id":5,"resource_intro":"intro","resource_url":"https://l"}])"
                                 : "null";
    const std::string uploads = withResources
                                    ? R"([{"resource_id":6,"resource_intro":"book","resource_upload":"/f.pdf"}])"
                                    : "null";
    EXPECT_EQ(http::WriteJson(handler::ToJson(std::move(d))),
              std::string("{") + c.want +
                  R"("collections":0,"comment_total":0,"comments":[],"contributor":null,"courseId":4,"cover":"",)"
                  R"("createdAt":"2024-05-01","credit":0,"description":"","iscollected":true,"isliked":false,)"
                  R"("likes":3,"loves":3,"name":"Algebra","resourceType":"course","semester":"","teacher":null,)"
                  R"("upload_form":)" + uploads + R"(,"url_form":)" + urls + R"(,"views":0})")
        << c.name;
  }
}

// The answer's id is the link's when there is one, else the file's.
TEST(CatalogueJson, ResourceUploadAnswer) {
  // A file-only answer: resource1 stays null, resource2 holds the file, resourceId is the file's
  // 8, and resourceType is written as teach.
  model::ResourceUploadAnswer fileOnly{.upload = model::CourseResource{8, "book", "/f.pdf"},
                                       .submitTime = "2024-05-01 10:00:00"};
  EXPECT_EQ(http::WriteJson(handler::ToJson(fileOnly)),
            R"({"auditStatus":"pending","auditTime":null,"rejectReason":null,"resource1":null,)"
            R"("resource2":{"resource_id":8,"resource_intro":"book","resource_upload":"/f.pdf"},"resourceId":8,)"
            R"("resourceType":"teach","submitTime":"2024-05-01 10:00:00"})");
  // Copying the answer and adding a link moves resourceId to the link's 7; only that fragment is
  // checked.
  model::ResourceUploadAnswer both = fileOnly;
  both.web = model::CourseResource{7, "book", "https://l"};
  EXPECT_NE(http::WriteJson(handler::ToJson(both)).find(R"("resourceId":7,)"), std::string::npos);
}

// Each kind names its own entry; the audit fields are null until a moderator acts.
TEST(CatalogueJson, SubmissionAnswer) {
  struct Case {
    model::SubmissionAnswer answer;
    std::string want;
  };
  // key names the JSON key that carries value, for example resource or name. A submitor left unset
  // is written as an empty string.
  const Case cases[] = {
      {{.id = 1, .resourceType = "tool", .key = "resource", .value = "https://x", .submitTime = "2024-05-01 10:00:00",
        .submitor = "ann"},
       R"({"auditStatus":"pending","auditTime":null,"rejectReason":null,"resource":"https://x","resourceId":1,)"
       R"("resourceType":"tool","submitTime":"2024-05-01 10:00:00","submitor":"ann"})"},
      {{.id = 2, .resourceType = "course", .key = "name", .value = "Algebra", .submitTime = "2024-05-01 10:00:00"},
       R"({"auditStatus":"pending","auditTime":null,"name":"Algebra","rejectReason":null,"resourceId":2,)"
       R"("resourceType":"course","submitTime":"2024-05-01 10:00:00","submitor":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(http::WriteJson(handler::ToJson(c.answer)), c.want) << c.want;
}

}  // namespace
