#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "util/context.h"
#include "util/error.h"

// Likes, collections, view counters and comment threads of tools, projects and courses. The
// three kinds store them alike; what tells them apart (their own table, their path, the keys and
// texts of their answers) is one constant descriptor per kind, and one engagement module runs
// once per descriptor.
namespace repository {
namespace engagement {

// Statements that name the kind's own table: a table or column name cannot be a "?" parameter.
struct CounterSql {
  std::string_view addLove, dropLove, readLoves;
  std::string_view addCollection, dropCollection, readCollections;
  std::string_view addView, readViews;
};

// Prefixes put before the database's text when the row write fails.
struct WriteTexts {
  std::string_view insertFailed;
  std::string_view deleteFailed;
};

// How the comment thread's cursor is read from the query.
enum class Cursor {
  LeadingDigits,  // the number the text starts with ("5abc" is 5)
  Integer,        // the whole text as a number, else 0
};

// Where the collection count after a (un)collect comes from.
enum class CollectionCount {
  Rows,    // the collection rows of the object; a failed read fails the answer
  Column,  // the object's own counter; unreadable is 0
};

// The keys of the answer to a new top-level comment.
enum class AddShape {
  Tool,     // id, commentId, userId, username, avatar, content, createdAt, likes, isLiked
  Project,  // the tool's keys plus comment_Id and user_id
  Course,   // comment_Id, nickname (the username), avater, comment, commentDate and the zeros
};

// The answer to a deleted comment.
enum class DeleteAnswer {
  EmptyData,    // {"data": {}, "message": "success"}
  BareMessage,  // {"message": "Comment deleted successfully"}
  DataMessage,  // the same message inside "data", and "success" outside
};

// The "data" of the answer to a deleted reply.
enum class ReplyDeleteAnswer {
  Empty,      // {}
  CommentId,  // {"commentId": the path's comment id as text}
};

struct Kind {
  std::string_view literal;  // resource_type of likes, collections and comments
  CounterSql counters;
  WriteTexts like;
  WriteTexts collect;

  // --- Routes ---
  std::string_view pathParam;  // the path parameter that names the object
  Cursor cursor;
  int64_t commentLimit;  // page size of the thread without ?limit=

  // --- Answers ---
  std::string_view likeCountKey;  // the like count's key beside "isliked"
  CollectionCount collections;
  DeleteAnswer deleteComment;
  ReplyDeleteAnswer deleteReply;
  std::string_view commentLikeKey;  // the comment-like state's key beside "likes"
  bool commentLikeRereads;          // the state is read again after the toggle, else the toggle's own
  AddShape add;
  bool itemUserId;     // "userId" in listed comment items
  bool itemAvatar;     // "avatar" beside "avater" in listed comment items
  bool replyAvatar;    // "avatar" beside "avater" in reply items and in the reply answer
  bool replyNickname;  // the reply answer's "nickname" is the display name, else the username
  // Prefixes for comment failures that other kinds report as the bare database error ("" = bare).
  std::string_view deleteFailed;
  std::string_view likeFailed;
  std::string_view unlikeFailed;
};

extern const Kind kTool;
extern const Kind kProject;
extern const Kind kCourse;

// Which of the two per-user tables an operation writes.
enum class Mark { Like, Collect };

// The unique keys keep one row per user and object; a racing second insert fails with the
// duplicate-key error, which callers treat as "already there".
bool IsDuplicateKey(const Error& error);
// InnoDB breaks a lock cycle among racing writers by failing one of them with a deadlock, which
// rolls its transaction back; the failed request simply runs its write again.
bool IsDeadlock(const Error& error);

// Where a write of a caller's row and its counter stopped.
struct WriteFailure {
  Error cause;  // the database's own text
  bool atRow;   // the row statement (or the transaction around it) failed, not the counter
};
using WriteStatus = std::expected<void, WriteFailure>;

// Inserts the caller's row and raises its counter in one transaction, so that a racing removal
// that sees the row can never lower the counter (floored at 0) before it was raised. A duplicate
// key (a racing twin request) is success without a change. With counterMustSucceed false a failed
// counter update is ignored and the row kept. Deadlocks among racing writers are retried.
WriteStatus InsertCounted(Database& db, const Context& ctx, std::string_view insertSql, const db::Params& row,
                          std::string_view raiseSql, const db::Params& counter, bool counterMustSucceed);
// Deletes the caller's row and lowers the counter (when lowerSql is not empty) in one transaction,
// only when this request removed a row. Deadlocks are retried as for inserts.
WriteStatus DeleteCounted(Database& db, const Context& ctx, std::string_view deleteSql, const db::Params& row,
                          std::string_view lowerSql, const db::Params& counter, bool counterMustSucceed);

}  // namespace engagement

// A live reply under a listed comment.
struct EngagementReply {
  int64_t id = 0;
  std::string nickname;  // the display name, else the username
  std::string avatar;    // "" when none
  std::string content;
  std::string createdAt;  // "YYYY-MM-DD HH:MM:SS"
  int64_t loves = 0;
  int64_t parentID = 0;
};

// A listed top-level comment with its live replies, oldest first.
struct EngagementComment {
  int64_t id = 0;
  int64_t userID = 0;
  std::string nickname;
  std::string avatar;
  std::string content;
  std::string createdAt;
  int64_t loves = 0;
  int64_t replyTotal = 0;
  std::vector<EngagementReply> replies;
};

// The writer of a new comment or reply, as stored in users.
struct CommentAuthor {
  std::string nickname;  // the display name, else the username
  std::string username;
  std::string avatar;  // "" when none
};

// A comment or reply just stored.
struct StoredComment {
  int64_t id = 0;
  CommentAuthor author;
  std::string createdAt;
};

// Every statement of one kind's likes, collections, views and comments. Ids from the path are
// bound as the text that came, so the database judges them as it always has.
class EngagementRepository final {
 public:
  EngagementRepository(std::shared_ptr<Database> db, const engagement::Kind& kind)
      : db_(std::move(db)), kind_(kind) {}

  const engagement::Kind& Kind() const { return kind_; }

  // Adds the caller's row and raises the counter; a repeat writes nothing and succeeds.
  Status Add(const Context& ctx, engagement::Mark mark, int64_t userID, std::string_view id);
  // Removes the caller's row and lowers the counter (floor 0); removing nothing succeeds.
  Status Remove(const Context& ctx, engagement::Mark mark, int64_t userID, std::string_view id);
  // views + 1; the bare database error on failure.
  Status AddView(const Context& ctx, std::string_view id);
  // The object's own counters.
  Result<int64_t> ReadLoves(const Context& ctx, std::string_view id);
  Result<int64_t> ReadCollections(const Context& ctx, std::string_view id);
  Result<int64_t> ReadViews(const Context& ctx, std::string_view id);
  // The collection rows of the object; "failed to get collection count: %v" on failure.
  Result<int64_t> CountCollections(const Context& ctx, std::string_view id);

  // One page of top-level comments, newest first, each with its live replies; empty when the page
  // is. Replies of the whole page come from one statement.
  Result<std::vector<EngagementComment>> ListComments(const Context& ctx, std::string_view id, int64_t cursor,
                                                      int64_t limit);
  Result<StoredComment> AddComment(const Context& ctx, int64_t userID, std::string_view id,
                                   std::string_view content);
  Result<StoredComment> AddReply(const Context& ctx, int64_t userID, std::string_view id,
                                 std::string_view parentID, std::string_view content);
  // Soft deletes; only the author's own row within the object of the path is touched, and
  // touching nothing still succeeds.
  Status DeleteComment(const Context& ctx, int64_t userID, std::string_view id, std::string_view commentID);
  // Also lowers the parent's reply_total, once per live reply actually deleted.
  Status DeleteReply(const Context& ctx, int64_t userID, std::string_view id, std::string_view commentID);
  // Flips the caller's like of a comment; true when the comment is liked afterwards.
  Result<bool> ToggleCommentLike(const Context& ctx, int64_t userID, std::string_view commentID);
  // love_count of the comment.
  Result<int64_t> ReadCommentLikes(const Context& ctx, std::string_view commentID);
  Result<bool> HasLikedComment(const Context& ctx, int64_t userID, std::string_view commentID);

 private:
  Result<CommentAuthor> ReadAuthor(const Context& ctx, int64_t userID);

  std::shared_ptr<Database> db_;
  const engagement::Kind& kind_;
};

}  // namespace repository

