#include "service/user_internal.h"

namespace {

// A group that failed or has no entries is null: the view itself never fails.
http::Json Group(const Result<std::vector<http::Json>>& items) {
  if (!items || items->empty()) return nullptr;
  return http::Json(*items);
}

http::Json View(const Result<std::vector<http::Json>>& tools, const Result<std::vector<http::Json>>& courses,
                const Result<std::vector<http::Json>>& projects) {
  http::Json view = http::Json::object();
  view["message"] = "success";
  view["tools"] = Group(tools);
  view["teaches"] = Group(courses);
  view["resources"] = Group(projects);
  return view;
}

}  // namespace

Result<http::Json> userService::GetCollection(const Context& ctx, int64_t userID) {
  auto tools = userRepo_->GetCollections(ctx, userID, "tool");
  auto courses = userRepo_->GetCollections(ctx, userID, "course");
  auto projects = userRepo_->GetCollections(ctx, userID, "project");
  return View(tools, courses, projects);
}

Result<http::Json> userService::DeleteCollection(const Context& ctx, int64_t userID, std::string_view resourceType,
                                                 int64_t resourceID) {
  auto removed = userRepo_->DeleteCollection(ctx, userID, resourceType, resourceID);
  if (!removed) return Fail(removed.error());
  return GetCollection(ctx, userID);
}

Result<http::Json> userService::GetSummit(const Context& ctx, int64_t userID) {
  auto tools = userRepo_->GetUserSubmissions(ctx, userID, "tool");
  auto courses = userRepo_->GetUserSubmissions(ctx, userID, "course");
  auto projects = userRepo_->GetUserSubmissions(ctx, userID, "project");
  return View(tools, courses, projects);
}

Result<http::Json> userService::GetStatus(const Context& ctx, int64_t userID) {
  auto tools = userRepo_->GetUserPendingItems(ctx, userID, "tool");
  auto courses = userRepo_->GetUserPendingItems(ctx, userID, "course");
  auto projects = userRepo_->GetUserPendingItems(ctx, userID, "project");
  http::Json view = View(tools, courses, projects);
  view["teaches"] = http::Json::array();  // the status view has no course group
  return view;
}
