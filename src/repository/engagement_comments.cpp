#include "repository/engagement.h"

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "util/datetime.h"

namespace repository {
namespace {

// A listed comment or reply comes as: id, user id, content, loves, reply total (0 for a reply),
// time, display name, avatar, and for a reply its parent. Top-level comments are paged newest
// first; comment_id breaks ties of equal created_at, so paging by offset neither repeats nor
// skips.
//
// The page and the live direct replies of its comments come in one statement: the replies join
// the page's ids, chosen again in a derived table of ids only (small enough to stay in memory).
// One statement reads one snapshot, so both halves see the same page. The union is left
// unordered, so MariaDB streams it; the rows are put in order here.
constexpr std::string_view kThread =
    "(SELECT 0, c.comment_id, c.user_id, c.content, c.love_count, c.reply_total, c.created_at, "
    "COALESCE(u.nickname, u.username), COALESCE(u.avatar, ''), NULL "
    "FROM comments c JOIN users u ON c.user_id = u.id "
    "WHERE c.resource_type = ? AND c.resource_id = ? AND c.parent_id IS NULL AND c.deleted_at IS NULL "
    "ORDER BY c.created_at DESC, c.comment_id DESC LIMIT ? OFFSET ?) "
    "UNION ALL (SELECT 1, r.comment_id, r.user_id, r.content, r.love_count, 0, r.created_at, "
    "COALESCE(u.nickname, u.username), COALESCE(u.avatar, ''), r.parent_id "
    "FROM (SELECT p.comment_id FROM comments p "
    "WHERE p.resource_type = ? AND p.resource_id = ? AND p.parent_id IS NULL AND p.deleted_at IS NULL "
    "ORDER BY p.created_at DESC, p.comment_id DESC LIMIT ? OFFSET ?) page "
    "JOIN comments r ON r.parent_id = page.comment_id JOIN users u ON r.user_id = u.id "
    "WHERE r.deleted_at IS NULL)";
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

// Rows of kThread from column 1 on: 1 id, 2 user id, 3 content, 4 loves, 5 reply total, 6 time
// (read once by the caller, which also orders by it), 7 display name, 8 avatar, 9 parent. The
// texts are moved out of the row once it is known to be whole.
Result<EngagementComment> CommentOf(db::Row& row, const Result<DateTime>& created) {
  auto id = row.Int(1);
  if (!id) return Fail(id.error());
  auto userID = row.Int(2);
  if (!userID) return Fail(userID.error());
  auto loves = row.Int(4);
  if (!loves) return Fail(loves.error());
  auto replyTotal = row.Int(5);
  if (!replyTotal) return Fail(replyTotal.error());
  if (!created) return Fail(created.error());
  return EngagementComment{
      .id = *id,
      .userID = *userID,
      .nickname = row.TakeTextOr(7),
      .avatar = row.TakeTextOr(8),
      .content = row.TakeTextOr(3),
      .createdAt = FormatSpace(*created),
      .loves = *loves,
      .replyTotal = *replyTotal,
      .replies = {},
  };
}

std::optional<EngagementReply> ReplyOf(db::Row& row, const Result<DateTime>& created) {
  auto id = row.Int(1);
  auto loves = row.Int(4);
  auto parent = row.Int(9);
  if (!id || !loves || !created || !parent) return std::nullopt;
  return EngagementReply{
      .id = *id,
      .nickname = row.TakeTextOr(7),
      .avatar = row.TakeTextOr(8),
      .content = row.TakeTextOr(3),
      .createdAt = FormatSpace(*created),
      .loves = *loves,
      .parentID = *parent,
  };
}

// (time, id): the order of the statement's ORDER BY clauses.
using TimeKey = std::tuple<int, int, int, int, int, int, int64_t, int64_t>;
TimeKey KeyOf(const DateTime& t, int64_t id) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanos, id};
}

template <typename T>
std::vector<T> Sorted(std::vector<std::pair<TimeKey, T>>& keyed, bool newestFirst) {
  std::sort(keyed.begin(), keyed.end(), [newestFirst](const auto& a, const auto& b) {
    return newestFirst ? a.first > b.first : a.first < b.first;
  });
  std::vector<T> out;
  out.reserve(keyed.size());
  for (auto& entry : keyed) out.push_back(std::move(entry.second));
  return out;
}

// kThread's rows: kind 0 a top-level comment, newest first; kind 1 a reply, under its parent and
// oldest first. A comment that cannot be read fails the page; a reply that cannot be read is left
// out.
Result<std::vector<EngagementComment>> ThreadOf(db::Rows& rows) {
  std::vector<std::pair<TimeKey, EngagementComment>> comments;
  std::vector<std::pair<TimeKey, EngagementReply>> replies;
  for (db::Row& row : rows.rows) {
    const Result<DateTime> created = row.Time(6);
    if (row.IntOr(0) == 0) {
      auto comment = CommentOf(row, created);
      if (!comment) return Fail(comment.error().Wrap("failed to scan comment: "));
      comments.emplace_back(KeyOf(*created, comment->id), std::move(*comment));
    } else if (auto reply = ReplyOf(row, created)) {
      replies.emplace_back(KeyOf(*created, reply->id), std::move(*reply));
    }
  }
  std::vector<EngagementComment> page = Sorted(comments, true);
  std::unordered_map<int64_t, size_t> byID;
  byID.reserve(page.size());
  for (size_t i = 0; i < page.size(); ++i) byID.emplace(page[i].id, i);
  for (auto& reply : Sorted(replies, false)) {
    if (auto it = byID.find(reply.parentID); it != byID.end()) page[it->second].replies.push_back(std::move(reply));
  }
  return page;
}

}  // namespace

Result<CommentAuthor> EngagementRepository::ReadAuthor(const Context& ctx, int64_t userID) {
  auto row = db_->QueryRow(ctx, kAuthor, userID);
  if (!row) return Fail(row.error().Wrap("failed to get user: "));
  return CommentAuthor{row->TextOr(0), row->TextOr(1), row->TextOr(2)};
}

Result<std::vector<EngagementComment>> EngagementRepository::ListComments(const Context& ctx, std::string_view id,
                                                                          int64_t cursor, int64_t limit) {
  auto rows = db_->Query(ctx, kThread, kind_.literal, id, limit, cursor, kind_.literal, id, limit, cursor);
  if (!rows) return Fail(rows.error().Wrap("failed to query comments: "));
  return ThreadOf(*rows);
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
