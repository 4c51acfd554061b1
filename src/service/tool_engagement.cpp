/*
 * Like, collection, view and comment actions on a tool, each turned into a JSON answer through the
 * engagement helpers. Every write goes to the tool repository first, and a failed write returns
 * its error without reading anything back. After a successful toggle the fresh count is read and
 * sent with the new state, so the answer shows the stored count rather than one worked out here.
 * Comment actions either wrap the repository's result directly or answer an empty object once a
 * delete succeeds.
 */
#include "repository/browse_common.h"
#include "repository/engagement.h"
#include "service/engagement.h"
#include "service/tool_internal.h"

namespace {

// The like count is read after the write; a failed read or a missing tool gives 0.
Result<http::Json> LikeAnswer(ToolRepository& repo, const Context& ctx, Status done, bool liked,
                              std::string_view resourceID) {
  // A failed like or unlike returns its error without reading the count.
  if (!done) return Fail(done.error());
  return engagement::Answer(engagement::LikeData("likes", liked, repo.GetLikes(ctx, resourceID).value_or(0)));
}

// The repository's error already names the count, so the message carries the prefix twice.
Result<http::Json> CollectAnswer(ToolRepository& repo, const Context& ctx, Status done, bool collected,
                                 std::string_view resourceID) {
  // Unlike LikeAnswer, a failed count read here fails the whole call, even though the write has
  // already succeeded.
  if (!done) return Fail(done.error());
  auto count = repo.GetCollectionCount(ctx, std::string(resourceID));
  if (!count) return Fail(count.error().Wrap("failed to get collection count: "));
  return engagement::Answer(engagement::CollectData(collected, *count));
}

}  // namespace

Result<http::Json> toolService::LikeTool(const Context& ctx, int64_t userID, std::string_view resourceID) {
  // The write is an argument, so it runs before LikeAnswer reads the count; liked is true here and
  // false in UnlikeTool.
  return LikeAnswer(*toolRepo_, ctx, toolRepo_->AddLike(ctx, userID, resourceID), true, resourceID);
}

Result<http::Json> toolService::UnlikeTool(const Context& ctx, int64_t userID, std::string_view resourceID) {
  return LikeAnswer(*toolRepo_, ctx, toolRepo_->RemoveLike(ctx, userID, resourceID), false, resourceID);
}

Result<http::Json> toolService::CollectTool(const Context& ctx, int64_t userID, std::string_view resourceID) {
  // The same shape as the likes: the collect write runs first, then CollectAnswer reads the count.
  return CollectAnswer(*toolRepo_, ctx, toolRepo_->CollectTool(ctx, userID, resourceID), true, resourceID);
}

Result<http::Json> toolService::UncollectTool(const Context& ctx, int64_t userID, std::string_view resourceID) {
  return CollectAnswer(*toolRepo_, ctx, toolRepo_->UncollectTool(ctx, userID, resourceID), false, resourceID);
}

// The count comes back through the detail read's row, so a missing tool (or any failure) answers 0.
Result<http::Json> toolService::AddView(const Context& ctx, std::string_view resourceID) {
  // The view is recorded first; only a failed write is reported as an error.
  if (auto done = toolRepo_->AddView(ctx, resourceID); !done) return Fail(done.error());
  const int64_t views = toolRepo_->GetViews(ctx, std::string(resourceID)).value_or(0);
  return engagement::Answer(engagement::ViewData(views));
}

Result<http::Json> toolService::GetComments(const Context& ctx, std::string_view resourceID,
                                            std::string_view cursor, int64_t limit) {
  // The cursor text passes through browse::ParseLeadingInt, and that number goes to the
  // repository; the repository's result, success or error, is wrapped as it is.
  return engagement::AnswerResult(toolRepo_->GetComments(ctx, resourceID, browse::ParseLeadingInt(cursor), limit));
}

Result<http::Json> toolService::AddComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                           std::string_view content) {
  return engagement::AnswerResult(toolRepo_->AddComment(ctx, userID, resourceID, content));
}

Result<http::Json> toolService::DeleteComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                              std::string_view commentID) {
  // A delete answers an empty JSON object, since there is nothing new to show once the comment is
  // gone.
  if (auto done = toolRepo_->DeleteComment(ctx, userID, resourceID, commentID); !done) return Fail(done.error());
  return engagement::Answer(http::Json::object());
}

Result<http::Json> toolService::ReplyComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                             std::string_view commentID, std::string_view content) {
  return engagement::AnswerResult(toolRepo_->ReplyComment(ctx, userID, resourceID, commentID, content));
}

Result<http::Json> toolService::DeleteReply(const Context& ctx, int64_t userID, std::string_view resourceID,
                                            std::string_view commentID) {
  if (auto done = toolRepo_->DeleteReply(ctx, userID, resourceID, commentID); !done) return Fail(done.error());
  return engagement::Answer(http::Json::object());
}

// Tool answers re-read both the count and the caller's state after the toggle.
Result<http::Json> toolService::LikeComment(const Context& ctx, int64_t userID,
                                            [[maybe_unused]] std::string_view resourceID,
                                            std::string_view commentID) {
  // Each read after the toggle has its own fallback, 0 likes and not liked, so the answer is still
  // sent when those reads fail.
  if (auto done = toolRepo_->LikeComment(ctx, userID, commentID); !done) return Fail(done.error());
  const int64_t likes = toolRepo_->GetCommentLikes(ctx, commentID).value_or(0);
  const bool liked = toolRepo_->CheckUserCommentLike(ctx, userID, commentID).value_or(false);
  return engagement::Answer(http::Json{{"isliked", liked}, {"likes", likes}});
}
