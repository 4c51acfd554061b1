/*
 * Handles likes, collections, views and comments on tools by forwarding each call to the shared
 * engagement and comments helpers. The tool descriptors engagement::kTool and comments::kTool pick
 * the tool tables, so no SQL or state lives here. Each method passes the database, context and ids
 * through unchanged and returns the helper's result. Likes and collections both go through
 * engagement::Add and engagement::Remove and differ only in their Mark. The comment-like reads
 * take the comment id alone, without the descriptor or a resource id.
 */
#include "repository/comments.h"
#include "repository/engagement.h"
#include "repository/tool_internal.h"

using engagement::Mark;

Status toolRepository::AddLike(const Context& ctx, int64_t userID, std::string_view resourceID) {
  return engagement::Add(*db_, ctx, engagement::kTool, Mark::Like, userID, resourceID);
}

Status toolRepository::RemoveLike(const Context& ctx, int64_t userID, std::string_view resourceID) {
  return engagement::Remove(*db_, ctx, engagement::kTool, Mark::Like, userID, resourceID);
}

// The like count is read from the tool's loves counter, through the statement that kTool names for
// it.
Result<int64_t> toolRepository::GetLikes(const Context& ctx, std::string_view resourceID) {
  return engagement::ReadCounter(*db_, ctx, engagement::kTool.counters.readLoves, resourceID);
}

Status toolRepository::CollectTool(const Context& ctx, int64_t userID, std::string_view resourceID) {
  return engagement::Add(*db_, ctx, engagement::kTool, Mark::Collect, userID, resourceID);
}

Status toolRepository::UncollectTool(const Context& ctx, int64_t userID, std::string_view resourceID) {
  return engagement::Remove(*db_, ctx, engagement::kTool, Mark::Collect, userID, resourceID);
}


// A view takes no user id, unlike the like and collect marks.
Status toolRepository::AddView(const Context& ctx, std::string_view resourceID) {
  return engagement::AddView(*db_, ctx, engagement::kTool, resourceID);
}



// The cursor and limit are forwarded as given, so paging rules come from comments::List.
Result<http::Json> toolRepository::GetComments(const Context& ctx, std::string_view resourceID, int64_t cursor,
                                               int64_t limit) {
  return comments::List(*db_, ctx, comments::kTool, resourceID, cursor, limit);
}

Result<http::Json> toolRepository::AddComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                              std::string_view content) {
  return comments::Add(*db_, ctx, comments::kTool, userID, resourceID, content);
}

Status toolRepository::DeleteComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                     std::string_view commentID) {
  return comments::Delete(*db_, ctx, comments::kTool, userID, resourceID, commentID);
}

Result<http::Json> toolRepository::ReplyComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                                std::string_view commentID, std::string_view content) {
  return comments::Reply(*db_, ctx, comments::kTool, userID, resourceID, commentID, content);
}

Status toolRepository::DeleteReply(const Context& ctx, int64_t userID, std::string_view resourceID,
                                   std::string_view commentID) {
  return comments::DeleteReply(*db_, ctx, comments::kTool, userID, resourceID, commentID);
}

// ToggleLike's value is dropped, so callers learn only whether the toggle succeeded. The count is
// read separately through GetCommentLikes.
Status toolRepository::LikeComment(const Context& ctx, int64_t userID, std::string_view commentID) {
  auto toggled = comments::ToggleLike(*db_, ctx, comments::kTool, userID, commentID);
  if (!toggled) return Fail(toggled.error());
  return {};
}

Result<int64_t> toolRepository::GetCommentLikes(const Context& ctx, std::string_view commentID) {
  return comments::ReadLikes(*db_, ctx, commentID);
}

Result<bool> toolRepository::CheckUserCommentLike(const Context& ctx, int64_t userID, std::string_view commentID) {
  return comments::HasLiked(*db_, ctx, userID, commentID);
}
