#include "repository/engagement.h"

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/datetime.h"

namespace repository {
namespace {

// comment_id breaks ties of equal created_at, so paging by offset neither repeats nor skips.
constexpr std::string_view kPageComments =
    "SELECT c.comment_id, c.user_id, c.content, c.love_count, c.reply_total, c.created_at, "
    "COALESCE(u.nickname, u.username), COALESCE(u.avatar, '') "
    "FROM comments c JOIN users u ON c.user_id = u.id "
    "WHERE c.resource_type = ? AND c.resource_id = ? AND c.parent_id IS NULL AND c.deleted_at IS NULL "
    "ORDER BY c.created_at DESC, c.comment_id DESC LIMIT ? OFFSET ?";
// Followed by one placeholder per listed comment and kRepliesTail.
constexpr std::string_view kRepliesHead =
    "SELECT c.comment_id, c.user_id, c.content, c.love_count, c.created_at, "
    "COALESCE(u.nickname, u.username), COALESCE(u.avatar, ''), c.parent_id "
    "FROM comments c JOIN users u ON c.user_id = u.id "
    "WHERE c.deleted_at IS NULL AND c.parent_id IN (";
constexpr std::string_view kRepliesTail = ") ORDER BY c.created_at ASC, c.comment_id ASC";

constexpr std::string_view kAuthor =
    "SELECT COALESCE(nickname, username) AS nickname, username, COALESCE(avatar, '') AS avatar "
    "FROM users WHERE id = ?";
constexpr std::string_view kInsertComment =
    "INSERT INTO comments (resource_type, resource_id, user_id, content, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, NOW(), NOW())";
constexpr std::string_view kInsertReply =
    "INSERT INTO comments (resource_type, resource_id, parent_id, user_id, content, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, NOW(), NOW())";
constexpr std::string_view kRaiseReplyTotal =
    "UPDATE comments SET reply_total = reply_total + 1 WHERE comment_id = ?";
constexpr std::string_view kLowerReplyTotal =
    "UPDATE comments SET reply_total = GREATEST(reply_total - 1, 0) WHERE comment_id = ?";

constexpr std::string_view kSoftDelete =
    "UPDATE comments SET deleted_at = NOW() "
    "WHERE comment_id = ? AND user_id = ? AND resource_type = ? AND resource_id = ?";
constexpr std::string_view kParentOf = "SELECT parent_id FROM comments WHERE comment_id = ?";
constexpr std::string_view kSoftDeleteLive =
    "UPDATE comments SET deleted_at = NOW() "
    "WHERE comment_id = ? AND user_id = ? AND resource_type = ? AND resource_id = ? AND deleted_at IS NULL";

constexpr std::string_view kCountCommentLike =
    "SELECT COUNT(*) FROM comment_likes WHERE comment_id = ? AND user_id = ?";
constexpr std::string_view kInsertCommentLike =
    "INSERT INTO comment_likes (comment_id, user_id, created_at) VALUES (?, ?, NOW())";
constexpr std::string_view kDeleteCommentLike = "DELETE FROM comment_likes WHERE comment_id = ? AND user_id = ?";
constexpr std::string_view kRaiseLoveCount = "UPDATE comments SET love_count = love_count + 1 WHERE comment_id = ?";
constexpr std::string_view kLowerLoveCount =
    "UPDATE comments SET love_count = GREATEST(love_count - 1, 0) WHERE comment_id = ?";
constexpr std::string_view kLockComment = "SELECT comment_id FROM comments WHERE comment_id = ? FOR UPDATE";
constexpr std::string_view kReadLoveCount = "SELECT love_count FROM comments WHERE comment_id = ?";

Result<EngagementComment> CommentOf(const db::Row& row) {
  auto id = row.Int(0);
  if (!id) return Fail(id.error());
  auto userID = row.Int(1);
  if (!userID) return Fail(userID.error());
  auto loves = row.Int(3);
  if (!loves) return Fail(loves.error());
  auto replyTotal = row.Int(4);
  if (!replyTotal) return Fail(replyTotal.error());
  auto created = row.Time(5);
  if (!created) return Fail(created.error());
  return EngagementComment{
      .id = *id,
      .userID = *userID,
      .nickname = row.TextOr(6),
      .avatar = row.TextOr(7),
      .content = row.TextOr(2),
      .createdAt = FormatSpace(*created),
      .loves = *loves,
      .replyTotal = *replyTotal,
      .replies = {},
  };
}

std::optional<EngagementReply> ReplyOf(const db::Row& row) {
  auto id = row.Int(0);
  auto loves = row.Int(3);
  auto created = row.Time(4);
  auto parent = row.Int(7);
  if (!id || !loves || !created || !parent) return std::nullopt;
  return EngagementReply{
      .id = *id,
      .nickname = row.TextOr(5),
      .avatar = row.TextOr(6),
      .content = row.TextOr(2),
      .createdAt = FormatSpace(*created),
      .loves = *loves,
      .parentID = *parent,
  };
}

// Live direct replies of the listed comments, each under its parent, oldest first. A failed read
// leaves every comment without replies, as a missing thread would.
void AttachReplies(Database& db, const Context& ctx, std::vector<EngagementComment>& comments) {
  std::string sql(kRepliesHead);
  sql += db::Placeholders(comments.size());
  sql += kRepliesTail;
  db::Params params;
  params.reserve(comments.size());
  std::unordered_map<int64_t, size_t> byID;
  byID.reserve(comments.size());
  for (size_t i = 0; i < comments.size(); ++i) {
    params.emplace_back(comments[i].id);
    byID.emplace(comments[i].id, i);
  }

  auto rows = db.QueryParams(ctx, sql, params);
  if (!rows) return;
  for (const db::Row& row : *rows) {
    auto reply = ReplyOf(row);
    if (!reply) continue;
    if (auto it = byID.find(reply->parentID); it != byID.end()) {
      comments[it->second].replies.push_back(std::move(*reply));
    }
  }
}

}  // namespace

Result<CommentAuthor> EngagementRepository::ReadAuthor(const Context& ctx, int64_t userID) {
  auto row = db_->QueryRow(ctx, kAuthor, userID);
  if (!row) return Fail(row.error().Wrap("failed to get user: "));
  return CommentAuthor{row->TextOr(0), row->TextOr(1), row->TextOr(2)};
}

Result<std::vector<EngagementComment>> EngagementRepository::ListComments(const Context& ctx, std::string_view id,
                                                                          int64_t cursor, int64_t limit) {
  auto rows = db_->Query(ctx, kPageComments, kind_.literal, id, limit, cursor);
  if (!rows) return Fail(rows.error().Wrap("failed to query comments: "));
  std::vector<EngagementComment> comments;
  if (rows->Empty()) return comments;
  comments.reserve(rows->Size());
  for (const db::Row& row : *rows) {
    auto comment = CommentOf(row);
    if (!comment) return Fail(comment.error().Wrap("failed to scan comment: "));
    comments.push_back(std::move(*comment));
  }
  AttachReplies(*db_, ctx, comments);
  return comments;
}

Result<StoredComment> EngagementRepository::AddComment(const Context& ctx, int64_t userID, std::string_view id,
                                                       std::string_view content) {
  auto author = ReadAuthor(ctx, userID);
  if (!author) return Fail(author.error());
  auto inserted = db_->Exec(ctx, kInsertComment, kind_.literal, id, userID, content);
  if (!inserted) return Fail(inserted.error().Wrap("failed to add comment: "));
  return StoredComment{static_cast<int64_t>(inserted->lastInsertId), std::move(*author), FormatSpace(Now())};
}

Result<StoredComment> EngagementRepository::AddReply(const Context& ctx, int64_t userID, std::string_view id,
                                                     std::string_view parentID, std::string_view content) {
  auto author = ReadAuthor(ctx, userID);
  if (!author) return Fail(author.error());
  auto inserted = db_->Exec(ctx, kInsertReply, kind_.literal, id, parentID, userID, content);
  if (!inserted) return Fail(inserted.error().Wrap("failed to add reply: "));
  // The reply is stored; a lagging counter is better than a failed answer.
  (void)db_->Exec(ctx, kRaiseReplyTotal, parentID);
  return StoredComment{static_cast<int64_t>(inserted->lastInsertId), std::move(*author), FormatSpace(Now())};
}

Status EngagementRepository::DeleteComment(const Context& ctx, int64_t userID, std::string_view id,
                                           std::string_view commentID) {
  auto done = db_->Exec(ctx, kSoftDelete, commentID, userID, kind_.literal, id);
  if (!done) return Fail(done.error().Wrap(kind_.deleteFailed));
  return {};
}

namespace {

// The soft delete and the parent's counter go in one transaction, so the counter never misses a
// reply that went.
Status DeleteReplyOnce(Database& db, const Context& ctx, std::string_view literal, int64_t userID,
                       std::string_view id, std::string_view commentID) {
  auto tx = db.Begin(ctx);
  if (!tx) return Fail(tx.error());
  std::optional<int64_t> parent;
  if (auto row = (*tx)->QueryRow(ctx, kParentOf, commentID); row && !row->IsNull(0)) {
    if (auto value = row->Int(0)) parent = *value;
  }
  auto done = (*tx)->Exec(ctx, kSoftDeleteLive, commentID, userID, literal, id);
  if (!done) return Fail(done.error());
  // Only the request that turned a live reply into a deleted one lowers the parent's counter. A
  // failed update is ignored, unless it ended the transaction (then the commit reports it).
  if (done->affectedRows > 0 && parent) (void)(*tx)->Exec(ctx, kLowerReplyTotal, *parent);
  if (auto committed = (*tx)->Commit(); !committed) return Fail(committed.error());
  return {};
}

using engagement::IsDeadlock;

// Why one toggle attempt failed, and whether it was on its way to a like or an unlike (a like
// until the caller's row has been counted).
struct ToggleFailure {
  Error cause;
  bool liking = true;
};

std::expected<bool, ToggleFailure> ToggleOnce(Database& db, const Context& ctx, int64_t userID,
                                              std::string_view commentID) {
  auto tx = db.Begin(ctx);
  if (!tx) return std::unexpected(ToggleFailure{tx.error()});
  // Every toggle of one comment first locks the comment's row, so racing toggles (of one user or
  // of many) queue there instead of deadlocking on the like table's key, and each sees the
  // outcome of the one before it.
  if (auto locked = (*tx)->Query(ctx, kLockComment, commentID); !locked && IsDeadlock(locked.error())) {
    return std::unexpected(ToggleFailure{locked.error()});
  }
  const bool likedBefore = (*tx)->QueryInt(ctx, kCountCommentLike, commentID, userID).value_or(0) > 0;
  auto written = likedBefore ? (*tx)->Exec(ctx, kDeleteCommentLike, commentID, userID)
                             : (*tx)->Exec(ctx, kInsertCommentLike, commentID, userID);
  // Without a comment row there is nothing to lock, so a twin request can still get in first:
  // its row is then the like this one wanted, and the counter is left to it.
  if (!written && !likedBefore && engagement::IsDuplicateKey(written.error())) return likedBefore;
  if (!written) return std::unexpected(ToggleFailure{written.error(), !likedBefore});
  if (written->affectedRows > 0) {
    // A failed counter update is ignored, unless it was a deadlock that rolled everything back.
    auto counted = (*tx)->Exec(ctx, likedBefore ? kLowerLoveCount : kRaiseLoveCount, commentID);
    if (!counted && IsDeadlock(counted.error())) {
      return std::unexpected(ToggleFailure{counted.error(), !likedBefore});
    }
  }
  if (auto committed = (*tx)->Commit(); !committed) {
    return std::unexpected(ToggleFailure{committed.error(), !likedBefore});
  }
  return likedBefore;
}

}  // namespace

Status EngagementRepository::DeleteReply(const Context& ctx, int64_t userID, std::string_view id,
                                         std::string_view commentID) {
  return db::RetryConflicts([&] { return DeleteReplyOnce(*db_, ctx, kind_.literal, userID, id, commentID); });
}

Result<bool> EngagementRepository::ToggleCommentLike(const Context& ctx, int64_t userID,
                                                     std::string_view commentID) {
  auto before = db::RetryConflicts([&] { return ToggleOnce(*db_, ctx, userID, commentID); });
  if (before) return !*before;
  return Fail(before.error().cause.Wrap(before.error().liking ? kind_.likeFailed : kind_.unlikeFailed));
}

Result<int64_t> EngagementRepository::ReadCommentLikes(const Context& ctx, std::string_view commentID) {
  return db_->QueryInt(ctx, kReadLoveCount, commentID);
}

Result<bool> EngagementRepository::HasLikedComment(const Context& ctx, int64_t userID, std::string_view commentID) {
  auto count = db_->QueryInt(ctx, kCountCommentLike, commentID, userID);
  if (!count) return Fail(count.error());
  return *count > 0;
}

}  // namespace repository
