/*
 * Serves comment threads for every Kind from one set of SQL statements: listing a page with its
 * replies, adding comments and replies, soft deletes, and like toggles. Each public function
 * writes kind.literal into resource_type and uses the Kind's flags to pick the JSON keys of items
 * and answers. Listing reads one page of top-level comments, then fetches the direct replies of
 * all of them in a single statement and joins them by parent id. Reply deletes and like toggles
 * run in a transaction retried on conflicts, while a new reply raises its parent's counter in a
 * separate update whose failure is ignored.
 */
#include "repository/comments.h"

#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "repository/engagement.h"
#include "util/datetime.h"

namespace comments {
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
// Ascending order means each parent's array, which RepliesByParent fills in row order, lists its
// oldest reply first.
constexpr std::string_view kRepliesTail = ") ORDER BY c.created_at ASC, c.comment_id ASC";

// The display name falls back to the username and a NULL avatar reads as "", so an answer never
// needs null for them.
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
// The deleted_at IS NULL test gives affectedRows 1 only to the request that turns a live reply
// into a deleted one, which DeleteReplyOnce relies on to lower the counter once.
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
// FOR UPDATE holds the comment row until the toggle's transaction ends; the selected value itself
// is never used.
constexpr std::string_view kLockComment = "SELECT comment_id FROM comments WHERE comment_id = ? FOR UPDATE";
constexpr std::string_view kReadLoveCount = "SELECT love_count FROM comments WHERE comment_id = ?";

struct Author {
  std::string nickname;  // COALESCE(nickname, username)
  std::string username;
  std::string avatar;  // "" when NULL
};

// A user id with no row makes QueryRow fail, so Add and Reply stop before inserting anything.
Result<Author> ReadAuthor(Database& db, const Context& ctx, int64_t userID) {
  auto row = db.QueryRow(ctx, kAuthor, userID);
  if (!row) return Fail(row.error().Wrap("failed to get user: "));
  return Author{row->TextOr(0), row->TextOr(1), row->TextOr(2)};
}

// Columns follow kPageComments: 0 id, 1 user id, 2 content, 3 love_count, 4 reply_total, 5
// created_at, 6 display name, 7 avatar. Any unreadable number or time fails the item, and List
// turns that into a failure of the whole page.
Result<http::Json> CommentItem(const Kind& kind, const db::Row& row) {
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

  http::Json item = http::Json::object();
  item["comment_Id"] = *id;
  if (kind.itemUserId) item["userId"] = *userID;
  item["nickname"] = row.TextOr(6);
  if (kind.itemAvatar) item["avatar"] = row.TextOr(7);
  item["avater"] = row.TextOr(7);
  item["comment"] = row.TextOr(2);
  item["commentDate"] = FormatSpace(*created);
  item["love_count"] = *loves;
  item["reply_total"] = *replyTotal;
  // Null until List attaches the parent's reply array; a comment with no live replies keeps null,
  // not an empty array.
  item["replies"] = nullptr;
  return item;
}

struct ReplyRow {
  int64_t parentID;
  http::Json item;
};

// Columns follow kRepliesHead: 0 id, 2 content, 3 love_count, 4 created_at, 5 display name, 6
// avatar, 7 parent id. A bad row only drops that reply (nullopt); the other replies and the page
// stand.
std::optional<ReplyRow> ReplyItem(const Kind& kind, const db::Row& row) {
  auto id = row.Int(0);
  auto loves = row.Int(3);
  auto created = row.Time(4);
  auto parent = row.Int(7);
  if (!id || !loves || !created || !parent) return std::nullopt;

  http::Json item = http::Json::object();
  item["comment_Id"] = *id;
  item["nickname"] = row.TextOr(5);
  if (kind.replyAvatar) item["avatar"] = row.TextOr(6);
  item["avater"] = row.TextOr(6);
  item["comment"] = row.TextOr(2);
  item["commentDate"] = FormatSpace(*created);
  item["love_count"] = *loves;
  item["isreply"] = true;
  item["reply_id"] = *parent;
  return ReplyRow{*parent, std::move(item)};
}

// Live direct replies of the listed comments, grouped by parent, oldest first. A failed read
// leaves every comment without replies, as a missing thread would.
std::unordered_map<int64_t, http::Json> RepliesByParent(Database& db, const Context& ctx, const Kind& kind,
                                                        const std::vector<int64_t>& parents) {
  std::unordered_map<int64_t, http::Json> grouped;
  if (parents.empty()) return grouped;
  // Example: three parents give the head, three placeholders and the tail, with the three ids
  // bound in the same order as parameters.
  std::string sql(kRepliesHead);
  sql += db::Placeholders(parents.size());
  sql += kRepliesTail;
  db::Params params;
  params.reserve(parents.size());
  for (int64_t parent : parents) params.emplace_back(parent);

  auto rows = db.QueryParams(ctx, sql, params);
  if (!rows) return grouped;
  for (const db::Row& row : *rows) {
    auto reply = ReplyItem(kind, row);
    if (!reply) continue;
    // try_emplace creates a parent's array on its first reply only; later replies append, so each
    // array keeps the statement's oldest-first order and parents without replies get no entry.
    auto [it, fresh] = grouped.try_emplace(reply->parentID, http::Json::array());
    it->second.push_back(std::move(reply->item));
  }
  return grouped;
}

}  // namespace

// The tool lists avatar but no userId, answers replies with the display name, and leaves delete
// and like errors bare.
const Kind kTool = {
    .literal = "tool",
    .itemUserId = false,
    .itemAvatar = true,
    .replyAvatar = true,
    .replyNickname = true,
    .add = AddShape::Tool,
    .deleteFailed = "",
    .likeFailed = "",
    .unlikeFailed = "",
};

// The project lists userId, leaves avatar out of replies and answers replies with the username.
const Kind kProject = {
    .literal = "project",
    .itemUserId = true,
    .itemAvatar = true,
    .replyAvatar = false,
    .replyNickname = false,
    .add = AddShape::Project,
    .deleteFailed = "",
    .likeFailed = "",
    .unlikeFailed = "",
};

// The course alone prefixes delete and like failures, and shows no "avatar" key on listed comments
// or replies.
const Kind kCourse = {
    .literal = "course",
    .itemUserId = true,
    .itemAvatar = false,
    .replyAvatar = false,
    .replyNickname = false,
    .add = AddShape::Course,
    .deleteFailed = "failed to delete comment: ",
    .likeFailed = "failed to like comment: ",
    .unlikeFailed = "failed to unlike comment: ",
};

// cursor is an OFFSET, not a key: limit 10 and cursor 20 return the 21st to 30th comments in
// newest-first order. Every row is scanned before replies are read.
Result<http::Json> List(Database& db, const Context& ctx, const Kind& kind, std::string_view id,
                        int64_t cursor, int64_t limit) {
  auto rows = db.Query(ctx, kPageComments, kind.literal, id, limit, cursor);
  if (!rows) return Fail(rows.error().Wrap("failed to query comments: "));
  if (rows->Empty()) return http::Json(nullptr);

  http::Json items = http::Json::array();
  std::vector<int64_t> ids;
  ids.reserve(rows->Size());
  for (const db::Row& row : *rows) {
    auto item = CommentItem(kind, row);
    if (!item) return Fail(item.error().Wrap("failed to scan comment: "));
    // The id is read back from the item just built, so ids[i] and items[i] stay aligned for the
    // reply pass below.
    ids.push_back((*item)["comment_Id"].get<int64_t>());
    items.push_back(std::move(*item));
  }

  auto replies = RepliesByParent(db, ctx, kind, ids);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (auto it = replies.find(ids[i]); it != replies.end()) items[i]["replies"] = std::move(it->second);
  }
  return items;
}

Result<http::Json> Add(Database& db, const Context& ctx, const Kind& kind, int64_t userID, std::string_view id,
                       std::string_view content) {
  auto author = ReadAuthor(db, ctx, userID);
  if (!author) return Fail(author.error());
  auto inserted = db.Exec(ctx, kInsertComment, kind.literal, id, userID, content);
  if (!inserted) return Fail(inserted.error().Wrap("failed to add comment: "));
  // lastInsertId is cast to int64_t; the same new id appears under one to three keys depending on
  // the shape.
  const auto newID = static_cast<int64_t>(inserted->lastInsertId);
  // Answer dates come from the server clock via Now(), while the stored created_at comes from the
  // database's NOW(), so the two can differ.
  const std::string now = FormatSpace(Now());

  http::Json data = http::Json::object();
  if (kind.add == AddShape::Course) {
    data["comment_Id"] = newID;
    data["nickname"] = author->username;
  } else {
    data["id"] = newID;
    data["commentId"] = newID;
    data["userId"] = userID;
    data["nickname"] = author->nickname;
    data["username"] = author->username;
    data["avatar"] = author->avatar;
    data["content"] = std::string(content);
    data["createdAt"] = now;
    data["likes"] = 0;
    data["isLiked"] = false;
    if (kind.add == AddShape::Project) {
      data["comment_Id"] = newID;
      data["user_id"] = userID;
    }
  }
  data["avater"] = author->avatar;
  data["comment"] = std::string(content);
  data["commentDate"] = now;
  data["love_count"] = 0;
  data["reply_total"] = 0;
  // A new comment answers an empty replies array, whereas List shows null for a comment without
  // replies.
  data["replies"] = http::Json::array();
  return data;
}

Result<http::Json> Reply(Database& db, const Context& ctx, const Kind& kind, int64_t userID,
                         std::string_view id, std::string_view parentID, std::string_view content) {
  auto author = ReadAuthor(db, ctx, userID);
  if (!author) return Fail(author.error());
  auto inserted = db.Exec(ctx, kInsertReply, kind.literal, id, parentID, userID, content);
  if (!inserted) return Fail(inserted.error().Wrap("failed to add reply: "));
  // The reply is stored; a lagging counter is better than a failed answer.
  (void)db.Exec(ctx, kRaiseReplyTotal, parentID);

  http::Json data = http::Json::object();
  data["comment_Id"] = static_cast<int64_t>(inserted->lastInsertId);
  // Only kTool sets replyNickname, so its reply answer shows the display name and the other kinds
  // show the username.
  data["nickname"] = kind.replyNickname ? author->nickname : author->username;
  if (kind.replyAvatar) data["avatar"] = author->avatar;
  data["avater"] = author->avatar;
  data["comment"] = std::string(content);
  data["commentDate"] = FormatSpace(Now());
  data["love_count"] = 0;
  data["isreply"] = true;
  // Echoed as the string it came in as, whereas listed replies carry reply_id as a number.
  data["reply_id"] = std::string(parentID);
  return data;
}

Status Delete(Database& db, const Context& ctx, const Kind& kind, int64_t userID, std::string_view id,
              std::string_view commentID) {
  auto done = db.Exec(ctx, kSoftDelete, commentID, userID, kind.literal, id);
  if (!done) return Fail(done.error().Wrap(kind.deleteFailed));
  return {};
}

namespace {

// The soft delete and the parent's counter go in one transaction, so the counter never misses a
// reply that went.
Status DeleteReplyOnce(Database& db, const Context& ctx, const Kind& kind, int64_t userID, std::string_view id,
                       std::string_view commentID) {
  auto tx = db.Begin(ctx);
  if (!tx) return Fail(tx.error());
  // If the lookup fails, finds NULL or reads no integer, parent stays empty and the reply is still
  // deleted, only without lowering any counter.
  std::optional<int64_t> parent;
  if (auto row = (*tx)->QueryRow(ctx, kParentOf, commentID); row && !row->IsNull(0)) {
    if (auto value = row->Int(0)) parent = *value;
  }
  // Example: two requests delete the same live reply; the first to update sees affectedRows 1 and
  // lowers reply_total, the second matches no live row and leaves the counter alone.
  auto done = (*tx)->Exec(ctx, kSoftDeleteLive, commentID, userID, kind.literal, id);
  if (!done) return Fail(done.error());
  // Only the request that turned a live reply into a deleted one lowers the parent's counter. A
  // failed update is ignored, unless it ended the transaction (then the commit reports it).
  if (done->affectedRows > 0 && parent) (void)(*tx)->Exec(ctx, kLowerReplyTotal, *parent);
  // A commit failure goes back to RetryConflicts in DeleteReply, which may run the whole attempt
  // again with a fresh transaction.
  if (auto committed = (*tx)->Commit(); !committed) return Fail(committed.error());
  return {};
}

}  // namespace

Status DeleteReply(Database& db, const Context& ctx, const Kind& kind, int64_t userID, std::string_view id,
                   std::string_view commentID) {
  return db::RetryConflicts([&] { return DeleteReplyOnce(db, ctx, kind, userID, id, commentID); });
}

namespace {

using engagement::IsDeadlock;

// Why one toggle attempt failed, and whether it was on its way to a like or an unlike (a like
// until the caller's row has been counted).
struct ToggleFailure {
  Error cause;
  // Failures before the like row is counted (begin, lock) keep the default true and are reported
  // with likeFailed.
  bool liking = true;
};

// Returns whether the caller had liked the comment before this attempt; ToggleLike negates it into
// the state afterwards.
std::expected<bool, ToggleFailure> ToggleOnce(Database& db, const Context& ctx, int64_t userID,
                                              std::string_view commentID) {
  auto tx = db.Begin(ctx);
  if (!tx) return std::unexpected(ToggleFailure{tx.error()});
  // Every toggle of one comment first locks the comment's row, so racing toggles (of one user or
  // of many) queue there instead of deadlocking on the like table's key, and each sees the
  // outcome of the one before it.
  if (auto locked = (*tx)->Query(ctx, kLockComment, commentID); !locked && IsDeadlock(locked.error())) {
    // Only a deadlock ends the attempt here; any other lock failure is passed over and the toggle
    // goes on.
    return std::unexpected(ToggleFailure{locked.error()});
  }
  // A failed count reads as zero, so the attempt then tries an insert. Example: count 1 deletes
  // the like and lowers love_count; count 0 inserts one and raises it.
  const bool likedBefore = (*tx)->QueryInt(ctx, kCountCommentLike, commentID, userID).value_or(0) > 0;
  auto written = likedBefore ? (*tx)->Exec(ctx, kDeleteCommentLike, commentID, userID)
                             : (*tx)->Exec(ctx, kInsertCommentLike, commentID, userID);
  // Without a comment row there is nothing to lock, so a twin request can still get in first:
  // its row is then the like this one wanted, and the counter is left to it.
  if (!written && !likedBefore && engagement::IsDuplicateKey(written.error())) return likedBefore;
  if (!written) return std::unexpected(ToggleFailure{written.error(), !likedBefore});
  // Zero affected rows leaves love_count untouched, so the counter moves only when the like table
  // really changed.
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

Result<bool> ToggleLike(Database& db, const Context& ctx, const Kind& kind, int64_t userID,
                        std::string_view commentID) {
  // Each retried attempt reads likedBefore afresh, so a retried toggle flips whatever state it
  // finds at that point.
  auto before = db::RetryConflicts([&] { return ToggleOnce(db, ctx, userID, commentID); });
  // Example: before false (no like, one inserted) answers true; the duplicate-key path also
  // answers true, since the twin's like stands.
  if (before) return !*before;
  return Fail(before.error().cause.Wrap(before.error().liking ? kind.likeFailed : kind.unlikeFailed));
}

Result<int64_t> ReadLikes(Database& db, const Context& ctx, std::string_view commentID) {
  return db.QueryInt(ctx, kReadLoveCount, commentID);
}

Result<bool> HasLiked(Database& db, const Context& ctx, int64_t userID, std::string_view commentID) {
  auto count = db.QueryInt(ctx, kCountCommentLike, commentID, userID);
  if (!count) return Fail(count.error());
  return *count > 0;
}

// stateKey lets each kind name the liked flag its own way; the count always sits under "likes".
http::Json LikeData(std::string_view stateKey, bool liked, int64_t likes) {
  http::Json data = http::Json::object();
  data[std::string(stateKey)] = liked;
  data["likes"] = likes;
  return data;
}

}  // namespace comments
