/*
 * Turns catalogue records into the JSON that clients read. Most writers build an http::Json tree
 * and move each record's texts into it, copying only where one value goes under several keys. Tool
 * pages are streamed through JsonOut instead, by WriteItem inside SuccessItems. An absent list
 * becomes null, and a page with no items stays null rather than becoming an empty array.
 */
#include "handler/catalogue_json.h"

namespace handler {

namespace {

// Takes the list by value so its strings can be moved into the array; an absent list is null,
// while a present but empty one is [].
http::Json ListOrNull(model::TextList list) {
  if (!list) return nullptr;
  http::Json out = http::Json::array();
  for (auto& value : *list) out.push_back(std::move(value));
  return out;
}

// A link or file row; `locationKey` names its address ("resource_url" or "resource_upload").
http::Json ResourceJson(model::CourseResource r, std::string_view locationKey) {
  http::Json resource = http::Json::object();
  resource["resource_id"] = r.id;
  resource["resource_intro"] = std::move(r.intro);
  // The address goes under the caller's key, so links and files share one writer.
  resource[std::string(locationKey)] = std::move(r.location);
  return resource;
}

// An absent list is null; a present but empty one is [].
http::Json ResourcesOrNull(std::optional<std::vector<model::CourseResource>> list, std::string_view locationKey) {
  if (!list) return nullptr;
  http::Json out = http::Json::array();
  for (auto& r : *list) out.push_back(ResourceJson(std::move(r), locationKey));
  return out;
}

// A page's items in order; an empty page is null.
template <typename Item>
http::Json ItemsOrNull(std::vector<Item> items) {
  http::Json list = nullptr;
  // The list becomes an array only with its first push_back, and the ToJson for each item is
  // chosen by overload, such as ProjectListItem for a project page.
  for (auto& item : items) list.push_back(ToJson(std::move(item)));
  return list;
}

// The two address keys, used both in a course's resources and in the upload answer.
constexpr std::string_view kLinkKey = "resource_url";
constexpr std::string_view kFileKey = "resource_upload";

void WriteListOrNull(http::JsonOut& out, const model::TextList& list) {
  if (list) {
    out.Strings(*list);
  } else {
    out.Null();
  }
}

// A listed tool, written straight out: the busiest answer of the catalogue.
void WriteItem(http::JsonOut& out, const model::ToolListItem& t) {
  // Keys are written in alphabetical order and every field is always present, so each streamed
  // item has the same shape.
  out.BeginObject();
  // Spelt so on purpose: every client of the catalogue reads this key.
  out.StringField("catagory", t.category);
  out.IntField("collections", t.collections);
  out.Key("contributors");
  WriteListOrNull(out, t.contributors);
  out.StringField("createdat", t.createdat);
  out.StringField("description", t.description);
  out.Key("image");
  WriteListOrNull(out, t.image);
  out.IntField("loves", t.loves);
  out.IntField("resourceId", t.id);
  out.StringField("resourceName", t.name);
  out.StringField("resourceType", t.resourceType);
  out.Key("tags");
  WriteListOrNull(out, t.tags);
  out.IntField("views", t.views);
  out.EndObject();
}

}  // namespace

void ReplyToolPage(http::Response& res, const Result<model::ToolPage>& result) {
  // Failures use the default rules; a page with no items is written with data null by
  // SuccessItems.
  if (!result) return http::Failure(res, result.error());
  SuccessItems(res, result->items, WriteItem);
}

http::Json ToJson(model::ToolDetail d) {
  http::Json tool = http::Json::object();
  tool["resourceId"] = d.id;
  tool["resourceType"] = std::move(d.resourceType);
  tool["resourceName"] = std::move(d.name);
  tool["resourceLink"] = std::move(d.link);
  tool["description"] = std::move(d.description);
  tool["description_detail"] = std::move(d.descriptionDetail);
  tool["catagory"] = std::move(d.category);
  // image and tags become null when the detail has none, not [].
  tool["image"] = ListOrNull(std::move(d.image));
  tool["tags"] = ListOrNull(std::move(d.tags));
  tool["type"] = std::move(d.type);
  tool["views"] = d.views;
  tool["collections"] = d.collections;
  tool["loves"] = d.loves;
  tool["isliked"] = d.isLiked;
  tool["iscollected"] = d.isCollected;
  tool["comment_count"] = d.commentCount;
  // The detail never carries comments; clients read them from the comments route.
  tool["comments"] = http::Json::array();
  tool["createdDate"] = std::move(d.createdDate);
  return tool;
}

// A project's list item and detail carry several fields under two or three names: each name has
// clients of its own.
http::Json ToJson(model::ProjectListItem p) {
  http::Json item = http::Json::object();
  // The id goes under both projectId and id.
  item["projectId"] = p.id;
  item["id"] = p.id;
  item["resourceType"] = std::move(p.resourceType);
  item["name"] = std::move(p.name);
  item["description"] = std::move(p.description);
  item["category"] = std::move(p.category);
  // The list is built once, copied into techStack and only then moved into technologies, so both
  // keys hold the same value and the second assignment costs no copy.
  http::Json techs = ListOrNull(std::move(p.techStack));
  item["techStack"] = techs;
  item["technologies"] = std::move(techs);
  http::Json authors = ListOrNull(std::move(p.authors));
  // Spelt so on purpose: older clients read the authors under this key.
  item["authername"] = authors;
  item["contributors"] = std::move(authors);
  // cover, coverImage and logo all carry the cover. The move comes last so that the two earlier
  // assignments still copy the full text; the same order holds for createdat.
  item["cover"] = p.cover;
  item["coverImage"] = p.cover;
  item["logo"] = std::move(p.cover);
  item["createdat"] = p.createdat;
  item["createdAt"] = std::move(p.createdat);
  item["collections"] = p.collections;
  item["views"] = p.views;
  return item;
}

// A project page is just its items: a bare array, or null when it is empty, with no total.
http::Json ToJson(model::ProjectPage page) { return ItemsOrNull(std::move(page.items)); }

http::Json ToJson(model::ProjectDetail d) {
  http::Json project = http::Json::object();
  project["projectId"] = d.id;
  project["resourceType"] = std::move(d.resourceType);
  project["name"] = std::move(d.name);
  project["description"] = std::move(d.description);
  // Copies come before moves wherever one field feeds two keys; reversing a pair would leave one
  // key holding a moved-from string.
  project["detail"] = d.detail;
  project["details"] = std::move(d.detail);
  project["githubURL"] = d.github;
  project["githubUrl"] = std::move(d.github);
  http::Json techs = ListOrNull(std::move(d.techStack));
  project["techStack"] = techs;
  project["technologies"] = std::move(techs);
  // Spelt so on purpose, beside the plain key: both have readers.
  project["catagory"] = d.category;
  project["category"] = std::move(d.category);
  // The detail holds cover and coverImage as separate fields, and only coverImage also feeds logo.
  project["cover"] = std::move(d.cover);
  project["coverImage"] = d.coverImage;
  project["logo"] = std::move(d.coverImage);
  project["images"] = ListOrNull(std::move(d.images));
  project["views"] = d.views;
  project["collections"] = d.collections;
  // A project detail never reads the caller's own like or collection.
  project["isliked"] = false;
  project["iscollected"] = false;
  project["author"] = ListOrNull(std::move(d.authorNames));
  // contributors stays null when the list is absent or empty; each contributor present becomes a
  // card with id, name, avatar and a fixed role text.
  http::Json contributors = nullptr;
  if (d.contributors) {
    for (auto& c : *d.contributors) {
      http::Json card = http::Json::object();
      card["id"] = c.id;
      card["name"] = std::move(c.name);
      card["avatar"] = std::move(c.avatar);
      card["role"] = "贡献者";
      contributors.push_back(std::move(card));
    }
  }
  project["contributors"] = std::move(contributors);
  project["comment_count"] = d.commentCount;
  project["comments"] = http::Json::array();
  project["createdAt"] = std::move(d.createdAt);
  return project;
}

http::Json ToJson(model::CoursePage page) {
  // A course page is null when it has no items; code is always an empty string, and likes repeats
  // loves.
  http::Json list = nullptr;
  for (auto& c : page.items) {
    http::Json item = http::Json::object();
    item["id"] = c.id;
    item["courseId"] = c.id;
    item["name"] = std::move(c.name);
    item["code"] = "";
    item["semester"] = std::move(c.semester);
    item["type"] = std::move(c.type);
    item["teacher"] = std::move(c.teacher);
    item["credit"] = c.credit;
    item["resources"] = c.resources;
    item["likes"] = c.loves;
    item["resourceType"] = std::move(c.resourceType);
    item["cover"] = std::move(c.cover);
    item["views"] = c.views;
    item["loves"] = c.loves;
    item["collections"] = c.collections;
    list.push_back(std::move(item));
  }
  return list;
}

http::Json ToJson(model::CourseSearchPage page) {
  // In search results teacher and category are lists, and each is null when absent.
  http::Json list = nullptr;
  for (auto& c : page.items) {
    http::Json item = http::Json::object();
    item["courseId"] = c.id;
    item["resourceType"] = std::move(c.resourceType);
    item["name"] = std::move(c.name);
    item["teacher"] = ListOrNull(std::move(c.teacher));
    item["category"] = ListOrNull(std::move(c.category));
    item["semester"] = std::move(c.semester);
    item["credit"] = c.credit;
    item["cover"] = std::move(c.cover);
    item["views"] = c.views;
    item["loves"] = c.loves;
    item["collections"] = c.collections;
    list.push_back(std::move(item));
  }
  return list;
}

http::Json ToJson(model::CourseResources r) {
  http::Json resources = http::Json::object();
  resources["url_form"] = ResourcesOrNull(std::move(r.web), kLinkKey);
  resources["upload_form"] = ResourcesOrNull(std::move(r.uploads), kFileKey);
  return resources;
}

http::Json ToJson(model::CourseDetail d) {
  http::Json course = http::Json::object();
  course["courseId"] = d.id;
  course["resourceType"] = std::move(d.resourceType);
  course["name"] = std::move(d.name);
  course["description"] = std::move(d.description);
  // Spelt so on purpose: the first category alone, beside the whole list under the plain key.
  course["catagory"] = d.category ? d.category->front() : std::string();
  course["category"] = ListOrNull(std::move(d.category));
  course["teacher"] = ListOrNull(std::move(d.teacher));
  course["semester"] = std::move(d.semester);
  course["credit"] = d.credit;
  course["cover"] = std::move(d.cover);
  // The detail puts url_form and upload_form at its top level, not nested the way the
  // CourseResources writer nests them.
  course["url_form"] = ResourcesOrNull(std::move(d.resources.web), kLinkKey);
  course["upload_form"] = ResourcesOrNull(std::move(d.resources.uploads), kFileKey);
  course["contributor"] = ListOrNull(std::move(d.contributors));
  course["collections"] = d.collections;
  course["views"] = d.views;
  course["likes"] = d.loves;
  course["loves"] = d.loves;
  course["isliked"] = d.isLiked;
  course["iscollected"] = d.isCollected;
  // Courses name their count comment_total, where tools and projects use comment_count.
  course["comment_total"] = d.commentTotal;
  course["comments"] = http::Json::array();
  course["createdAt"] = std::move(d.createdAt);
  return course;
}

http::Json ToJson(const model::ResourceUploadAnswer& a) {
  http::Json result;
  // The id comes from the link resource when there is one, else from the file, else 0; an upload
  // with only a file reports the file's id.
  result["resourceId"] = a.web ? a.web->id : a.upload ? a.upload->id : int64_t{0};
  result["resourceType"] = "teach";
  // Both resources are copied into the answer, since it is held by const reference; resourceType
  // is always teach here.
  result["resource1"] = a.web ? ResourceJson(*a.web, kLinkKey) : http::Json(nullptr);
  result["resource2"] = a.upload ? ResourceJson(*a.upload, kFileKey) : http::Json(nullptr);
  result["auditStatus"] = "pending";
  result["auditTime"] = nullptr;
  result["rejectReason"] = nullptr;
  result["submitTime"] = a.submitTime;
  return result;
}

http::Json ToJson(const model::SubmissionAnswer& a) {
  http::Json result;
  result["resourceId"] = a.id;
  result["resourceType"] = a.resourceType;
  // The submitted value goes under whichever key the answer names, so this one writer serves
  // several kinds of submission.
  result[std::string(a.key)] = a.value;
  result["auditStatus"] = "pending";
  result["auditTime"] = nullptr;
  result["rejectReason"] = nullptr;
  result["submitTime"] = a.submitTime;
  // Spelt so on purpose: the dashboards read this key.
  result["submitor"] = a.submitor;
  return result;
}

// ReplyRecord calls this with message success; key defaults to data.
http::Json Envelope(std::string_view message, http::Json data, std::string_view key) {
  http::Json answer = http::Json::object();
  answer["message"] = message;
  answer[std::string(key)] = std::move(data);
  return answer;
}

}  // namespace handler
