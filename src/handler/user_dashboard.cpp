#include "handler/resource_id.h"
#include "handler/user.h"
#include "http/binder.h"
#include "http/response_helpers.h"

namespace {

const http::RecordSpec kUpdateStatusRequest{
    "UpdateStatusRequest",
    {
        {.field = "Action", .key = "action", .required = true},
        {.field = "State", .key = "state"},
    },
};

void Answer(http::Response& res, const Result<http::Json>& view) {
  if (!view) return http::Error(res, 500, view.error().Text());
  http::Success(res, *view);
}

}  // namespace

void UserHandler::GetCollection(http::Request& req, http::Response& res) {
  Answer(res, service_->GetCollection(req.Ctx(), req.UserID()));
}

void UserHandler::DeleteCollection(http::Request& req, http::Response& res) {
  auto resourceID = ParseResourceID(req.Param("resourceId"));
  if (!resourceID) return http::Error(res, 400, "Invalid resource ID");
  Answer(res, service_->DeleteCollection(req.Ctx(), req.UserID(), req.Param("resourceType"), *resourceID));
}

void UserHandler::GetSummit(http::Request& req, http::Response& res) {
  Answer(res, service_->GetSummit(req.Ctx(), req.UserID()));
}

void UserHandler::GetStatus(http::Request& req, http::Response& res) {
  Answer(res, service_->GetStatus(req.Ctx(), req.UserID()));
}

void UserHandler::UpdateResourceStatus(http::Request& req, http::Response& res) {
  auto bound = http::Bind(req, kUpdateStatusRequest);
  if (!bound) return http::Error(res, 400, "Invalid request data");
  Answer(res, service_->UpdateResourceStatus(req.Ctx(), req.UserID(), req.Param("resourceType"),
                                             req.Param("resourceId"), bound->Text("action"),
                                             bound->Text("state")));
}
