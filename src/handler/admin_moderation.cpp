/*
 * Serves the administrators' moderation queue and its review action. GetPending turns page,
 * page_size and cursor into an offset and a limit, then asks the service for one pending page.
 * Each item on that page is a tool, course or project held in a variant, and the matching ToJson
 * overload renders it. ReviewItem reads its three inputs from the query on GET, or from the bound
 * body otherwise. It maps approve and reject to the stored status words and hands the result to
 * the service.
 */
#include "handler/admin.h"

#include <initializer_list>
#include <variant>

#include "handler/admin_paging.h"
#include "http/binder.h"
#include "http/query.h"
#include "http/response_helpers.h"
#include "util/datetime.h"

namespace handler {

namespace {

// Each entry maps a record field to its JSON key; reject_reason keeps the same snake-case key that
// the GET branch reads from the query.
const http::RecordSpec kReviewRequest{
    "ReviewRequest",
    {
        {.field = "Action", .key = "action"},
        {.field = "ResourceType", .key = "resourceType"},
        {.field = "RejectReason", .key = "reject_reason"},
    },
};

// Copies one value under every alias in the list, so a single source field feeds each name a
// client might read.
void Put(http::Json& item, std::initializer_list<const char*> keys, const http::Json& value) {
  for (const char* key : keys) item[key] = value;
}

// Each item carries its values under every name some reviewing client reads ("reourceId",
// "catagory" and "submitor" included, as those clients spell them).
http::Json ToJson(const model::PendingTool& tool) {
  http::Json item = http::Json::object();
  Put(item, {"id", "resourceId", "reourceId"}, tool.id);
  Put(item, {"name", "resourcename", "title"}, tool.name);
  Put(item, {"url", "link"}, tool.link);
  Put(item, {"desc", "description"}, tool.description);
  Put(item, {"category", "catagory"}, tool.category);
  // Missing tags become JSON null, not an empty array.
  item["tags"] = tool.tags ? http::Json(*tool.tags) : http::Json(nullptr);
  Put(item, {"uploader", "uploaderNickname", "submitor", "author", "owner"}, tool.uploader);
  item["uploaderAvatar"] = tool.avatar;
  item["username"] = tool.username;
  // The creation time appears in two formats: FormatTZ under created_at and created, and
  // FormatSpace under submitDate.
  Put(item, {"created_at", "created"}, FormatTZ(tool.createdAt));
  item["submitDate"] = FormatSpace(tool.createdAt);
  item["status"] = "pending";
  return item;
}

http::Json ToJson(const model::PendingCourse& course) {
  http::Json item = http::Json::object();
  Put(item, {"id", "resourceId", "reourceId", "courseId"}, course.id);
  Put(item, {"courseName", "name", "title", "resourcename"}, course.name);
  // A course item always has type doc and empty link and description, so its keys line up with a
  // tool's.
  item["type"] = "doc";
  item["link"] = "";
  item["description"] = "";
  Put(item, {"category", "catagory"}, course.category);
  Put(item, {"uploader", "submitor", "author", "owner"}, course.uploader);
  Put(item, {"created_at", "created"}, FormatTZ(course.createdAt));
  item["submitDate"] = FormatSpace(course.createdAt);
  return item;
}

http::Json ToJson(const model::PendingProject& project) {
  http::Json item = http::Json::object();
  Put(item, {"id", "resourceId", "_id", "reourceId"}, project.id);
  Put(item, {"name", "title", "resourcename"}, project.name);
  item["githubUrl"] = project.githubUrl;
  item["demoUrl"] = "";
  item["description"] = project.description;
  Put(item, {"category", "catagory"}, project.category);
  Put(item, {"technologies", "tags"}, project.technologies ? http::Json(*project.technologies) : http::Json(nullptr));
  Put(item, {"uploader", "submitor", "author", "owner"}, project.uploader);
  item["status"] = project.status;
  Put(item, {"created_at", "created"}, FormatTZ(project.createdAt));
  item["submitDate"] = FormatSpace(project.createdAt);
  // A project with no audit yet gives a null auditTime rather than an empty string.
  item["auditTime"] = project.auditTime ? http::Json(FormatSpace(*project.auditTime)) : http::Json(nullptr);
  item["rejectReason"] = project.rejectReason;
  return item;
}

// An empty queue is null, but the comment queue's lists are [].
http::Json PageJson(const service::AdminService::PendingPage& page) {
  http::Json list = http::Json::array();
  // std::visit picks the ToJson overload for whichever pending type the variant holds.
  for (const auto& item : page.items) list.push_back(std::visit([](const auto& row) { return ToJson(row); }, item));
  if (page.items.empty() && !page.commentQueue) list = nullptr;
  http::Json answer = http::Json::object();
  // total is the size of this page alone, not of the whole queue; data and results carry the same
  // list.
  answer["total"] = page.items.size();
  answer["cursor"] = page.cursor;
  answer["data"] = list;
  answer["results"] = list;
  return answer;
}

}  // namespace

void AdminHandler::GetPending(http::Request& req, http::Response& res) {
  // The query defaults are page 1, page_size 10 and cursor 0. Page 3 with page_size 20 gives
  // offset 40 and limit 20, while a nonzero cursor becomes the offset as it stands.
  auto window = PendingPaging(http::QueryInt(req, "page", 1), http::QueryInt(req, "page_size", 10),
                              http::QueryInt(req, "cursor", 0));
  auto page = service_->GetPending(req.Ctx(), req.Query("type"), window.offset, window.limit, req.Query("sort"));
  if (!page) return http::Failure(res, page.error(), http::kStatementFailures);
  http::Success(res, PageJson(*page));
}

void AdminHandler::ReviewItem(http::Request& req, http::Response& res) {
  std::string action, resourceType, rejectReason;
  // Only GET reads the query; every other method must bind its body or fail as invalid input.
  if (req.Method() == "GET") {
    action = req.Query("action");
    resourceType = req.Query("resourceType");
    rejectReason = req.Query("reject_reason");
  } else {
    auto bound = http::Bind(req, kReviewRequest);
    if (!bound) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
    action = bound->Text("action");
    resourceType = bound->Text("resourceType");
    rejectReason = bound->Text("reject_reason");
  }
  // An empty action is refused before the service is called.
  if (action.empty()) return http::Failure(res, {ErrorKind::InvalidInput, "action is required"});

  // approve becomes approved and reject becomes rejected; any other action is passed through
  // unchanged as the new status.
  std::string newStatus = action == "approve" ? "approved" : action == "reject" ? "rejected" : action;
  auto done = service_->ReviewItem(req.Ctx(), req.Param("itemId"), newStatus, resourceType, rejectReason);
  if (!done) return http::Failure(res, done.error(), http::kStatementFailures);
  http::Json answer = http::Json::object();
  answer["message"] = "Review completed successfully";
  http::Success(res, answer);
}

}  // namespace handler
