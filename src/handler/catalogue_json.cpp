#include "handler/catalogue_json.h"

namespace handler {

namespace {

http::Json ListOrNull(model::TextList list) {
  if (!list) return nullptr;
  http::Json out = http::Json::array();
  for (auto& value : *list) out.push_back(std::move(value));
  return out;
}

}  // namespace

http::Json ToJson(model::ToolListItem t) {
  http::Json item = http::Json::object();
  item["resourceId"] = t.id;
  item["resourceType"] = std::move(t.resourceType);
  item["resourceName"] = std::move(t.name);
  item["description"] = std::move(t.description);
  // Spelt so on purpose: every client of the catalogue reads this key.
  item["catagory"] = std::move(t.category);
  item["image"] = ListOrNull(std::move(t.image));
  item["tags"] = ListOrNull(std::move(t.tags));
  item["contributors"] = ListOrNull(std::move(t.contributors));
  item["views"] = t.views;
  item["collections"] = t.collections;
  item["loves"] = t.loves;
  item["createdat"] = std::move(t.createdat);
  return item;
}

http::Json ToJson(model::ToolPage page) {
  http::Json list = nullptr;
  for (auto& item : page.items) list.push_back(ToJson(std::move(item)));
  return list;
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

http::Json ToJson(const model::SubmissionAnswer& a) {
  http::Json result;
  result["resourceId"] = a.id;
  result["resourceType"] = a.resourceType;
  result[std::string(a.key)] = a.value;
  result["auditStatus"] = "pending";
  result["auditTime"] = nullptr;
  result["rejectReason"] = nullptr;
  result["submitTime"] = a.submitTime;
  // Spelt so on purpose: the dashboards read this key.
  result["submitor"] = a.submitor;
  return result;
}

http::Json Envelope(std::string_view message, http::Json data) {
  http::Json answer = http::Json::object();
  answer["message"] = message;
  answer["data"] = std::move(data);
  return answer;
}

}  // namespace handler
