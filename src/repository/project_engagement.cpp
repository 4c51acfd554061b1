/*
 * Handles a project's likes, collections, views and comments by delegating to the shared
 * engagement and comments helpers with their project descriptors. Like and unlike go through
 * LikeState, which passes on a failed write and otherwise reads the loves counter afresh to build
 * the answer. Views work the same way: the write comes first, then the counter is read. Comment
 * operations pass the helpers' results straight through, with two exceptions. DeleteReply answers
 * an empty JSON object, and LikeComment pairs the toggled state with a freshly read like count.
 */
#include "repository/comments.h"
#include "repository/engagement.h"
#include "repository/project_internal.h"

using engagement::Mark;

namespace {

// Project answers name the like count "likecounts"; it is read after the writes, 0 when unreadable.
Result<http::Json> LikeState(Database& db, const Context& ctx, Status done, bool liked, std::string_view id) {
  // A failed write returns before any read. liked echoes the flag the caller passed rather than a
  // stored state.
  if (!done) return Fail(done.error());
  auto loves = engagement::ReadCounter(db, ctx, engagement::kProject.counters.readLoves, id);
  // Once the write has succeeded, an unreadable counter answers 0 instead of an error.
  return engagement::LikeData("likecounts", liked, loves.value_or(0));
}

}  // namespace

Result<http::Json> projectRepository::LikeProject(const Context& ctx, int64_t userID, std::string_view projectID) {
  auto done = engagement::Add(*db_, ctx, engagement::kProject, Mark::Like, userID, projectID);
  return LikeState(*db_, ctx, done, true, projectID);
}

Result<http::Json> projectRepository::UnlikeProject(const Context& ctx, int64_t userID,
                                                    std::string_view projectID) {
  auto done = engagement::Remove(*db_, ctx, engagement::kProject, Mark::Like, userID, projectID);
  return LikeState(*db_, ctx, done, false, projectID);
}

Status projectRepository::CollectProject(const Context& ctx, int64_t userID, std::string_view projectID) {
  return engagement::Add(*db_, ctx, engagement::kProject, Mark::Collect, userID, projectID);
}

Status projectRepository::UncollectProject(const Context& ctx, int64_t userID, std::string_view projectID) {
  return engagement::Remove(*db_, ctx, engagement::kProject, Mark::Collect, userID, projectID);
}

Result<int64_t> projectRepository::AddView(const Context& ctx, std::string_view projectID) {
  if (auto done = engagement::AddView(*db_, ctx, engagement::kProject, projectID); !done) return Fail(done.error());
  // The returned view count is read after the increment, and it is 0 when that read fails.
  return engagement::ReadCounter(*db_, ctx, engagement::kProject.counters.readViews, projectID).value_or(0);
}

Result<http::Json> projectRepository::GetComments(const Context& ctx, std::string_view projectID, int64_t cursor,
                                                  int64_t limit) {
  return comments::List(*db_, ctx, comments::kProject, projectID, cursor, limit);
}

Result<http::Json> projectRepository::AddComment(const Context& ctx, int64_t userID, std::string_view projectID,
                                                 std::string_view content) {
  return comments::Add(*db_, ctx, comments::kProject, userID, projectID, content);
}

Status projectRepository::DeleteComment(const Context& ctx, int64_t userID, std::string_view projectID,
                                        std::string_view commentID) {
  return comments::Delete(*db_, ctx, comments::kProject, userID, projectID, commentID);
}

Result<http::Json> projectRepository::ReplyComment(const Context& ctx, int64_t userID, std::string_view projectID,
                                                   std::string_view commentID, std::string_view content) {
  return comments::Reply(*db_, ctx, comments::kProject, userID, projectID, commentID, content);
}

Result<http::Json> projectRepository::DeleteReply(const Context& ctx, int64_t userID, std::string_view projectID,
                                                  std::string_view commentID) {
  if (auto done = comments::DeleteReply(*db_, ctx, comments::kProject, userID, projectID, commentID); !done) {
    return Fail(done.error());
  }
  // On success the answer is an empty JSON object.
  return http::Json::object();
}

Result<ProjectRepository::CommentLike> projectRepository::LikeComment(const Context& ctx, int64_t userID,
                                                                      std::string_view commentID) {
  auto liked = comments::ToggleLike(*db_, ctx, comments::kProject, userID, commentID);
  if (!liked) return Fail(liked.error());
  // liked is the state after the toggle. The like count is read afterwards and is 0 when it cannot
  // be read.
  return CommentLike{*liked, comments::ReadLikes(*db_, ctx, commentID).value_or(0)};
}
