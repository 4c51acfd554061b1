/*
 * Serves a user's dashboard: collections, submissions, status, and changes to a resource's state.
 * Results go through a local Answer that replies with kStatementFailures. Path values are passed
 * on as text, except for DeleteCollection's resource id, which must parse as a 64-bit integer
 * first.
 */
#include "handler/user.h"

#include "handler/resource_id.h"
#include "http/binder.h"
#include "http/response_helpers.h"
#include "handler/dashboard_json.h"

namespace handler {

namespace {

// action is required, so an empty or missing action fails binding; state is optional and reads as
// an empty string when absent.
const http::RecordSpec kUpdateStatusRequest{
    "UpdateStatusRequest",
    {
        {.field = "Action", .key = "action", .required = true},
        {.field = "State", .key = "state"},
    },
};

// Writes the success body or maps the failure, for any result type.
template <typename T>
void Answer(http::Response& res, const Result<T>& answer) {
  http::Reply(res, answer, http::kStatementFailures);
}

}  // namespace

void UserHandler::GetCollection(http::Request& req, http::Response& res) {
  Answer(res, service_->GetCollection(req.Ctx(), req.UserID()));
}

void UserHandler::DeleteCollection(http::Request& req, http::Response& res) {
  // The resource id must be a whole signed base-10 number: "12" passes, while "12a", " 12" and an
  // empty id are rejected before the service is called.
  auto resourceId = ParseResourceID(req.Param("resourceId"));
  if (!resourceId) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid resource ID"});
  Answer(res, service_->DeleteCollection(req.Ctx(), req.UserID(), req.Param("resourceType"), *resourceId));
}

void UserHandler::GetSummit(http::Request& req, http::Response& res) {
  Answer(res, service_->GetSummit(req.Ctx(), req.UserID()));
}

void UserHandler::GetStatus(http::Request& req, http::Response& res) {
  Answer(res, service_->GetStatus(req.Ctx(), req.UserID()));
}

void UserHandler::UpdateResourceStatus(http::Request& req, http::Response& res) {
  auto bound = http::Bind(req, kUpdateStatusRequest);
  if (!bound) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  // Here the resource id goes on as text, without the integer check that DeleteCollection applies.
  Answer(res, service_->UpdateResourceStatus(req.Ctx(), req.UserID(), req.Param("resourceType"),
                                             req.Param("resourceId"), bound->Text("action"),
                                             bound->Text("state")));
}

}  // namespace handler
