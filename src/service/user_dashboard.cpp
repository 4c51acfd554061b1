#include "service/user.h"

namespace service {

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

Result<http::Json> UserService::GetCollection(const Context& ctx, int64_t userId) {
  auto tools = users_->GetCollections(ctx, userId, "tool");
  auto courses = users_->GetCollections(ctx, userId, "course");
  auto projects = users_->GetCollections(ctx, userId, "project");
  return View(tools, courses, projects);
}

Result<http::Json> UserService::DeleteCollection(const Context& ctx, int64_t userId, std::string_view resourceType,
                                                 int64_t resourceId) {
  auto removed = users_->DeleteCollection(ctx, userId, resourceType, resourceId);
  if (!removed) return Fail(removed.error());
  return GetCollection(ctx, userId);
}

Result<http::Json> UserService::GetSummit(const Context& ctx, int64_t userId) {
  auto tools = users_->GetUserSubmissions(ctx, userId, "tool");
  auto courses = users_->GetUserSubmissions(ctx, userId, "course");
  auto projects = users_->GetUserSubmissions(ctx, userId, "project");
  return View(tools, courses, projects);
}

Result<http::Json> UserService::GetStatus(const Context& ctx, int64_t userId) {
  auto tools = users_->GetUserPendingItems(ctx, userId, "tool");
  auto courses = users_->GetUserPendingItems(ctx, userId, "course");
  auto projects = users_->GetUserPendingItems(ctx, userId, "project");
  http::Json view = View(tools, courses, projects);
  view["teaches"] = http::Json::array();  // the status view has no course group
  return view;
}

}  // namespace service
