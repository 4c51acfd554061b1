/*
 * Applies the engagement rules of one kind on top of its repository. Likes and collections use the
 * repository's general Add and Remove with a Mark. The private LikeState and CollectState then
 * turn the write's Status and a fresh count into the answer. Kind() flags pick how collections are
 * counted and whether a comment like is read back. Views come from views_ when it is set, and from
 * the repository otherwise.
 */
#include "service/engagement.h"

namespace service {

using repository::engagement::CollectionCount;
using repository::engagement::Mark;

// The like count is read after the write; a failed read or a missing object gives 0.
Result<LikeAnswer> EngagementService::LikeState(const Context& ctx, const Status& done, bool liked,
                                                std::string_view id) {
  // A failed write returns its error, and no count is read.
  if (!done) return Fail(done.error());
  return LikeAnswer{liked, repo_->ReadLoves(ctx, id).value_or(0)};
}

Result<CollectAnswer> EngagementService::CollectState(const Context& ctx, const Status& done, bool collected,
                                                      std::string_view id) {
  if (!done) return Fail(done.error());
  // Kinds that keep a collection column read it and fall back to 0. Other kinds count the rows,
  // and a failed count fails the whole call.
  if (Kind().collections == CollectionCount::Column) {
    return CollectAnswer{collected, repo_->ReadCollections(ctx, id).value_or(0)};
  }
  // The count's own error already names it, so the message carries the prefix twice.
  auto count = repo_->CountCollections(ctx, id);
  if (!count) return Fail(count.error().Wrap("failed to get collection count: "));
  return CollectAnswer{collected, *count};
}

Result<LikeAnswer> EngagementService::Like(const Context& ctx, int64_t userID, std::string_view id) {
  // The write runs before LikeState, as its argument, so the count that is read already includes
  // this like.
  return LikeState(ctx, repo_->Add(ctx, Mark::Like, userID, id), true, id);
}

Result<LikeAnswer> EngagementService::Unlike(const Context& ctx, int64_t userID, std::string_view id) {
  return LikeState(ctx, repo_->Remove(ctx, Mark::Like, userID, id), false, id);
}

Result<CollectAnswer> EngagementService::Collect(const Context& ctx, int64_t userID, std::string_view id) {
  return CollectState(ctx, repo_->Add(ctx, Mark::Collect, userID, id), true, id);
}

Result<CollectAnswer> EngagementService::Uncollect(const Context& ctx, int64_t userID, std::string_view id) {
  return CollectState(ctx, repo_->Remove(ctx, Mark::Collect, userID, id), false, id);
}

// A missing object (or any failed read) answers 0 views.
Result<ViewAnswer> EngagementService::AddView(const Context& ctx, std::string_view id) {
  if (auto done = repo_->AddView(ctx, id); !done) return Fail(done.error());
  // views_ takes priority. With no reader the kind's own counter is read. Either way a failed read
  // answers 0, but a failed AddView does not.
  auto views = views_ ? views_(ctx, id) : repo_->ReadViews(ctx, id);
  return ViewAnswer{views.value_or(0)};
}

Result<CommentPage> EngagementService::Comments(const Context& ctx, std::string_view id, int64_t cursor,
                                                int64_t limit) {
  return repo_->ListComments(ctx, id, cursor, limit);
}

Result<NewComment> EngagementService::AddComment(const Context& ctx, int64_t userID, std::string_view id,
                                                 std::string_view content) {
  auto stored = repo_->AddComment(ctx, userID, id, content);
  if (!stored) return Fail(stored.error());
  // NewComment keeps content as a string_view into the caller's text, so that text must outlive
  // the answer.
  return NewComment{std::move(*stored), userID, content};
}

Result<NewReply> EngagementService::Reply(const Context& ctx, int64_t userID, std::string_view id,
                                          std::string_view commentID, std::string_view content) {
  auto stored = repo_->AddReply(ctx, userID, id, commentID, content);
  if (!stored) return Fail(stored.error());
  // The parent id and content are views of the caller's arguments, not copies.
  return NewReply{std::move(*stored), commentID, content};
}

Status EngagementService::DeleteComment(const Context& ctx, int64_t userID, std::string_view id,
                                        std::string_view commentID) {
  return repo_->DeleteComment(ctx, userID, id, commentID);
}

Status EngagementService::DeleteReply(const Context& ctx, int64_t userID, std::string_view id,
                                      std::string_view commentID) {
  return repo_->DeleteReply(ctx, userID, id, commentID);
}

Result<CommentLikeAnswer> EngagementService::LikeComment(const Context& ctx, int64_t userID,
                                                         std::string_view commentID) {
  auto liked = repo_->ToggleCommentLike(ctx, userID, commentID);
  if (!liked) return Fail(liked.error());
  // A failed read of the like count gives 0 and does not fail the call, even though the toggle
  // already happened.
  const int64_t likes = repo_->ReadCommentLikes(ctx, commentID).value_or(0);
  // Tool answers read the caller's state back rather than trust the toggle.
  if (Kind().commentLikeRereads) {
    return CommentLikeAnswer{repo_->HasLikedComment(ctx, userID, commentID).value_or(false), likes};
  }
  // For other kinds the answer is the toggle's own result.
  return CommentLikeAnswer{*liked, likes};
}

}  // namespace service
