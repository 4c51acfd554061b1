#pragma once

#include <cstdint>
#include <string_view>

#include "db/database.h"
#include "http/json.h"
#include "util/context.h"
#include "util/error.h"

// Comment threads, shared by the three kinds. The kinds store their comments alike and differ
// only in the keys their items and answers carry and in a few error texts.
namespace comments {

// The keys of the answer to a new top-level comment.
enum class AddShape {
  Tool,     // id, commentId, userId, username, avatar, content, createdAt, likes, isLiked
  Project,  // the tool's keys plus comment_Id and user_id
  Course,   // comment_Id, nickname (the username), avater, comment, commentDate and the zeros
};

struct Kind {
  std::string_view literal;  // comments.resource_type
  bool itemUserId;           // "userId" in listed comment items
  bool itemAvatar;           // "avatar" beside "avater" in listed comment items
  bool replyAvatar;          // "avatar" beside "avater" in reply items and in the reply answer
  bool replyNickname;        // the reply answer's "nickname" is the display name, else the username
  AddShape add;
  // Prefixes for failures that other kinds report as the bare database error ("" = bare).
  std::string_view deleteFailed;
  std::string_view likeFailed;
  std::string_view unlikeFailed;
};

extern const Kind kTool;
extern const Kind kProject;
extern const Kind kCourse;

// One page of top-level comments, newest first, each with its live replies (oldest first, or
// null when none); null when the page is empty. Replies of the whole page come from one statement.
Result<http::Json> List(Database& db, const Context& ctx, const Kind& kind, std::string_view id,
                        int64_t cursor, int64_t limit);

// The "data" of the answer to a new comment or reply.
Result<http::Json> Add(Database& db, const Context& ctx, const Kind& kind, int64_t userID, std::string_view id,
                       std::string_view content);
Result<http::Json> Reply(Database& db, const Context& ctx, const Kind& kind, int64_t userID,
                         std::string_view id, std::string_view parentID, std::string_view content);

// Soft deletes; only the author's own row within the resource of the path is touched, and
// touching nothing still succeeds.
Status Delete(Database& db, const Context& ctx, const Kind& kind, int64_t userID, std::string_view id,
              std::string_view commentID);
// Also lowers the parent's reply_total, once per live reply actually deleted.
Status DeleteReply(Database& db, const Context& ctx, const Kind& kind, int64_t userID, std::string_view id,
                   std::string_view commentID);

// Flips the caller's like of a comment; true when the comment is liked afterwards.
Result<bool> ToggleLike(Database& db, const Context& ctx, const Kind& kind, int64_t userID,
                        std::string_view commentID);
// love_count of the comment.
Result<int64_t> ReadLikes(Database& db, const Context& ctx, std::string_view commentID);
Result<bool> HasLiked(Database& db, const Context& ctx, int64_t userID, std::string_view commentID);

// The answer of a like toggle: the state key differs per kind ("isliked" / "isLiked").
http::Json LikeData(std::string_view stateKey, bool liked, int64_t likes);

}  // namespace comments
