/*
 * Defines projectService's likes, collections, views and comments as JSON answers. Most methods
 * pass the repository Result to engagement::AnswerResult. Collect and uncollect go through the
 * local CollectAnswer, which reads the collection count after the write and answers it with the
 * new state. AddView, DeleteComment and LikeComment build their answers here.
 */
#include "repository/engagement.h"
#include "service/engagement.h"
#include "service/project_internal.h"

namespace {

// The repository's error already names the count, so the message carries the prefix twice.
Result<http::Json> CollectAnswer(ProjectRepository& repo, const Context& ctx, Status done, bool collected,
                                 std::string_view projectID) {
  // A failed collect or uncollect returns its error before any count is read.
  if (!done) return Fail(done.error());
  // The id is copied into a std::string for the repository call. Because the count is read after
  // the write, it includes this change.
  auto count = repo.GetCollectionCount(ctx, std::string(projectID));
  if (!count) return Fail(count.error().Wrap("failed to get collection count: "));
  // The new state comes from the caller: true for collect, false for uncollect.
  return engagement::Answer(engagement::CollectData(collected, *count));
}

}  // namespace

Result<http::Json> projectService::LikeProject(const Context& ctx, int64_t userID, std::string_view projectID) {
  return engagement::AnswerResult(projectRepo_->LikeProject(ctx, userID, projectID));
}

Result<http::Json> projectService::UnlikeProject(const Context& ctx, int64_t userID, std::string_view projectID) {
  return engagement::AnswerResult(projectRepo_->UnlikeProject(ctx, userID, projectID));
}

Result<http::Json> projectService::CollectProject(const Context& ctx, int64_t userID, std::string_view projectID) {
  // The collect call is an argument, so it runs before CollectAnswer reads the count.
  return CollectAnswer(*projectRepo_, ctx, projectRepo_->CollectProject(ctx, userID, projectID), true, projectID);
}

Result<http::Json> projectService::UncollectProject(const Context& ctx, int64_t userID,
                                                    std::string_view projectID) {
  return CollectAnswer(*projectRepo_, ctx, projectRepo_->UncollectProject(ctx, userID, projectID), false,
                       projectID);
}

// The repository counts the view and returns the total in one call.
Result<http::Json> projectService::AddView(const Context& ctx, std::string_view projectID) {
  auto views = projectRepo_->AddView(ctx, projectID);
  if (!views) return Fail(views.error());
  return engagement::Answer(engagement::ViewData(*views));
}

Result<http::Json> projectService::GetComments(const Context& ctx, std::string_view projectID, int64_t cursor,
                                               int64_t limit) {
  return engagement::AnswerResult(projectRepo_->GetComments(ctx, projectID, cursor, limit));
}

Result<http::Json> projectService::AddComment(const Context& ctx, int64_t userID, std::string_view projectID,
                                              std::string_view content) {
  return engagement::AnswerResult(projectRepo_->AddComment(ctx, userID, projectID, content));
}

// Project deletions answer a bare message, without "data".
Result<http::Json> projectService::DeleteComment(const Context& ctx, int64_t userID, std::string_view projectID,
                                                 std::string_view commentID) {
  if (auto done = projectRepo_->DeleteComment(ctx, userID, projectID, commentID); !done) {
    return Fail(done.error());
  }
  // This answer is returned as is, without engagement::Answer.
  return http::Json{{"message", "Comment deleted successfully"}};
}

Result<http::Json> projectService::ReplyComment(const Context& ctx, int64_t userID, std::string_view projectID,
                                                std::string_view commentID, std::string_view content) {
  return engagement::AnswerResult(projectRepo_->ReplyComment(ctx, userID, projectID, commentID, content));
}

Result<http::Json> projectService::DeleteReply(const Context& ctx, int64_t userID, std::string_view projectID,
                                               std::string_view commentID) {
  return engagement::AnswerResult(projectRepo_->DeleteReply(ctx, userID, projectID, commentID));
}

// Only the comment id is needed; no project id is taken.
Result<http::Json> projectService::LikeComment(const Context& ctx, int64_t userID, std::string_view commentID) {
  auto like = projectRepo_->LikeComment(ctx, userID, commentID);
  if (!like) return Fail(like.error());
  // The answer's isLiked and likes keys come straight from the repository's like result.
  return engagement::Answer(http::Json{{"isLiked", like->isLiked}, {"likes", like->likes}});
}
