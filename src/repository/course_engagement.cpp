/*
 * Course engagement operations delegate to the shared engagement and comment helpers with the
 * course descriptors, then shape the answer. Like and collect writes go through engagement::Add or
 * Remove. LikeState or CollectState then turn a failed status into the same failure, or otherwise
 * re-read the matching counter from the course row. Comment operations pass straight to the
 * comments helpers with comments::kCourse, except DeleteReply and LikeComment, which build their
 * own answer.
 */
#include "repository/comments.h"
#include "repository/course_internal.h"
#include "repository/engagement.h"

using engagement::Mark;

namespace {

// Course answers read both counts from the course row after the writes, 0 when unreadable.
Result<http::Json> LikeState(Database& db, const Context& ctx, Status done, bool liked, std::string_view id) {
  // A failed write skips the counter read, so the caller gets the write's own error rather than a
  // count.
  if (!done) return Fail(done.error());
  auto loves = engagement::ReadCounter(db, ctx, engagement::kCourse.counters.readLoves, id);
  // The flag is the requested state, not a reread: liking an already liked course still answers
  // true, and a like whose loves read fails answers true with a count of 0.
  return engagement::LikeData("likes", liked, loves.value_or(0));
}

Result<http::Json> CollectState(Database& db, const Context& ctx, Status done, bool collected,
                                std::string_view id) {
  if (!done) return Fail(done.error());
  auto count = engagement::ReadCounter(db, ctx, engagement::kCourse.counters.readCollections, id);
  return engagement::CollectData(collected, count.value_or(0));
}

}  // namespace

Result<http::Json> courseRepository::LikeCourse(const Context& ctx, int64_t userID, std::string_view courseID) {
  auto done = engagement::Add(*db_, ctx, engagement::kCourse, Mark::Like, userID, courseID);
  return LikeState(*db_, ctx, done, true, courseID);
}

Result<http::Json> courseRepository::UnlikeCourse(const Context& ctx, int64_t userID, std::string_view courseID) {
  auto done = engagement::Remove(*db_, ctx, engagement::kCourse, Mark::Like, userID, courseID);
  return LikeState(*db_, ctx, done, false, courseID);
}

Result<http::Json> courseRepository::CollectCourse(const Context& ctx, int64_t userID, std::string_view courseID) {
  auto done = engagement::Add(*db_, ctx, engagement::kCourse, Mark::Collect, userID, courseID);
  return CollectState(*db_, ctx, done, true, courseID);
}

Result<http::Json> courseRepository::UncollectCourse(const Context& ctx, int64_t userID,
                                                     std::string_view courseID) {
  auto done = engagement::Remove(*db_, ctx, engagement::kCourse, Mark::Collect, userID, courseID);
  return CollectState(*db_, ctx, done, false, courseID);
}

Result<int64_t> courseRepository::AddView(const Context& ctx, std::string_view courseID) {
  if (auto done = engagement::AddView(*db_, ctx, engagement::kCourse, courseID); !done) return Fail(done.error());
  // The view count is read after the increment, so a course at 7 views answers 8 unless another
  // view lands between the two statements; an unreadable count answers 0 instead of failing.
  return engagement::ReadCounter(*db_, ctx, engagement::kCourse.counters.readViews, courseID).value_or(0);
}

Result<http::Json> courseRepository::GetComments(const Context& ctx, std::string_view courseID, int64_t cursor,
                                                 int64_t limit) {
  // The cursor and limit are passed to comments::List as given.
  return comments::List(*db_, ctx, comments::kCourse, courseID, cursor, limit);
}

Result<http::Json> courseRepository::AddComment(const Context& ctx, int64_t userID, std::string_view courseID,
                                                std::string_view content) {
  return comments::Add(*db_, ctx, comments::kCourse, userID, courseID, content);
}

Status courseRepository::DeleteComment(const Context& ctx, int64_t userID, std::string_view courseID,
                                       std::string_view commentID) {
  return comments::Delete(*db_, ctx, comments::kCourse, userID, courseID, commentID);
}

Result<http::Json> courseRepository::ReplyComment(const Context& ctx, int64_t userID, std::string_view courseID,
                                                  std::string_view commentID, std::string_view content) {
  return comments::Reply(*db_, ctx, comments::kCourse, userID, courseID, commentID, content);
}

Result<http::Json> courseRepository::DeleteReply(const Context& ctx, int64_t userID, std::string_view courseID,
                                                 std::string_view commentID) {
  if (auto done = comments::DeleteReply(*db_, ctx, comments::kCourse, userID, courseID, commentID); !done) {
    return Fail(done.error());
  }
  // Success answers with the deleted reply's id echoed back as text, not with anything read from
  // the database.
  return http::Json{{"commentId", std::string(commentID)}};
}

// The course's path id takes no part in the statements: a comment id names its comment alone.
Result<http::Json> courseRepository::LikeComment(const Context& ctx, int64_t userID,
                                                 [[maybe_unused]] std::string_view courseID,
                                                 std::string_view commentID) {
  auto liked = comments::ToggleLike(*db_, ctx, comments::kCourse, userID, commentID);
  if (!liked) return Fail(liked.error());
  // The boolean from ToggleLike becomes the isliked flag as is; the comment's like count is read
  // separately and falls back to 0 when unreadable.
  return comments::LikeData("isliked", *liked, comments::ReadLikes(*db_, ctx, commentID).value_or(0));
}
