#include "handler/admin.h"

#include "handler/admin_paging.h"
#include "http/binder.h"
#include "http/query.h"
#include "http/response_helpers.h"

namespace handler {

namespace {

const http::RecordSpec kReviewRequest{
    "ReviewRequest",
    {
        {.field = "Action", .key = "action"},
        {.field = "ResourceType", .key = "resourceType"},
        {.field = "RejectReason", .key = "reject_reason"},
    },
};

// An empty queue is null, but the comment queue's lists are [].
http::Json PageJson(const service::AdminService::PendingPage& page) {
  http::Json list = page.items.empty() && !page.commentQueue ? http::Json(nullptr) : http::Json(page.items);
  http::Json answer = http::Json::object();
  answer["total"] = page.items.size();
  answer["cursor"] = page.cursor;
  answer["data"] = list;
  answer["results"] = list;
  return answer;
}

}  // namespace

void AdminHandler::GetPending(http::Request& req, http::Response& res) {
  auto window = PendingPaging(http::QueryInt(req, "page", 1), http::QueryInt(req, "page_size", 10),
                              http::QueryInt(req, "cursor", 0));
  auto page = service_->GetPending(req.Ctx(), req.Query("type"), window.offset, window.limit, req.Query("sort"));
  if (!page) return http::Failure(res, page.error(), http::kStatementFailures);
  http::Success(res, PageJson(*page));
}

void AdminHandler::ReviewItem(http::Request& req, http::Response& res) {
  std::string action, resourceType, rejectReason;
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
  if (action.empty()) return http::Failure(res, {ErrorKind::InvalidInput, "action is required"});

  std::string newStatus = action == "approve" ? "approved" : action == "reject" ? "rejected" : action;
  auto done = service_->ReviewItem(req.Ctx(), req.Param("itemId"), newStatus, resourceType, rejectReason);
  if (!done) return http::Failure(res, done.error(), http::kStatementFailures);
  http::Json answer = http::Json::object();
  answer["message"] = "Review completed successfully";
  http::Success(res, answer);
}

}  // namespace handler
