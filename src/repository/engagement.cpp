/*
 * Shared like, collect and view bookkeeping for tools, projects and courses. Each Kind descriptor
 * pairs a type literal with its table's counter statements and answer settings, and For picks the
 * likes or collections statements plus the kind's counter pair for a Mark.
 * EngagementRepository::Add and Remove first count the user's own row, then call InsertCounted or
 * DeleteCounted. These write the row and move the counter in one transaction, rerunning it on
 * conflicts. Failures at the row or commit are wrapped with the kind's text, while counter
 * failures keep the database error as it came.
 */
#include "repository/engagement.h"

#include <mysqld_error.h>

namespace repository {
namespace engagement {
namespace {

// The kind literal is bound from the descriptor, never taken from a request.
constexpr std::string_view kCountLike =
    "SELECT COUNT(*) FROM likes WHERE user_id = ? AND resource_type = ? AND resource_id = ?";
// Rows are keyed by user, type literal and resource id, so one user's like of a tool and of a
// project with the same id never collide.
constexpr std::string_view kInsertLike =
    "INSERT INTO likes (user_id, resource_type, resource_id, created_at) VALUES (?, ?, ?, NOW())";
constexpr std::string_view kDeleteLike =
    "DELETE FROM likes WHERE user_id = ? AND resource_type = ? AND resource_id = ?";

constexpr std::string_view kCountCollect =
    "SELECT COUNT(*) FROM collections WHERE user_id = ? AND resource_type = ? AND resource_id = ?";
constexpr std::string_view kInsertCollect =
    "INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES (?, ?, ?, NOW())";
constexpr std::string_view kDeleteCollect =
    "DELETE FROM collections WHERE user_id = ? AND resource_type = ? AND resource_id = ?";
// Counts every user's collection rows for one resource, unlike the stored collections column read
// through readCollections.
constexpr std::string_view kCountCollections =
    "SELECT COUNT(*) FROM collections WHERE resource_type = ? AND resource_id = ?";

// Lowering uses GREATEST so a counter already at 0 stays 0 instead of going negative: loves 0
// minus 1 is written as 0.
constexpr CounterSql kToolCounters = {
    .addLove = "UPDATE tools SET loves = loves + 1 WHERE resource_id = ?",
    .dropLove = "UPDATE tools SET loves = GREATEST(loves - 1, 0) WHERE resource_id = ?",
    .readLoves = "SELECT loves FROM tools WHERE resource_id = ?",
    .addCollection = "UPDATE tools SET collections = collections + 1 WHERE resource_id = ?",
    .dropCollection = "UPDATE tools SET collections = GREATEST(collections - 1, 0) WHERE resource_id = ?",
    .readCollections = "SELECT collections FROM tools WHERE resource_id = ?",
    .addView = "UPDATE tools SET views = views + 1 WHERE resource_id = ?",
    .readViews = "SELECT views FROM tools WHERE resource_id = ?",
};

// Same shape as the tool statements, keyed on projects.project_id.
constexpr CounterSql kProjectCounters = {
    .addLove = "UPDATE projects SET loves = loves + 1 WHERE project_id = ?",
    .dropLove = "UPDATE projects SET loves = GREATEST(loves - 1, 0) WHERE project_id = ?",
    .readLoves = "SELECT loves FROM projects WHERE project_id = ?",
    .addCollection = "UPDATE projects SET collections = collections + 1 WHERE project_id = ?",
    .dropCollection = "UPDATE projects SET collections = GREATEST(collections - 1, 0) WHERE project_id = ?",
    .readCollections = "SELECT collections FROM projects WHERE project_id = ?",
    .addView = "UPDATE projects SET views = views + 1 WHERE project_id = ?",
    .readViews = "SELECT views FROM projects WHERE project_id = ?",
};

constexpr CounterSql kCourseCounters = {
    .addLove = "UPDATE courses SET loves = loves + 1 WHERE course_id = ?",
    .dropLove = "UPDATE courses SET loves = GREATEST(loves - 1, 0) WHERE course_id = ?",
    .readLoves = "SELECT loves FROM courses WHERE course_id = ?",
    .addCollection = "UPDATE courses SET collections = collections + 1 WHERE course_id = ?",
    .dropCollection = "UPDATE courses SET collections = GREATEST(collections - 1, 0) WHERE course_id = ?",
    .readCollections = "SELECT collections FROM courses WHERE course_id = ?",
    .addView = "UPDATE courses SET views = views + 1 WHERE course_id = ?",
    .readViews = "SELECT views FROM courses WHERE course_id = ?",
};

// count, insert and remove act on the shared likes or collections table; raise and lower act on
// the kind's own counter column; texts hold the error prefixes.
struct Statements {
  std::string_view count, insert, remove, raise, lower;
  WriteTexts texts;
};

// Any mark other than Like gets the collection statements.
Statements For(const Kind& kind, Mark mark) {
  if (mark == Mark::Like) {
    return {kCountLike, kInsertLike, kDeleteLike, kind.counters.addLove, kind.counters.dropLove, kind.like};
  }
  return {kCountCollect, kInsertCollect, kDeleteCollect, kind.counters.addCollection,
          kind.counters.dropCollection, kind.collect};
}

// A failed existence check reads as "absent", as the callers expect.
int64_t CountMine(Database& db, const Context& ctx, const Kind& kind, std::string_view sql, int64_t userID,
                  std::string_view id) {
  // Binds user, literal and id in the same order as the insert and delete rows built in Add and
  // Remove.
  return db.QueryInt(ctx, sql, userID, kind.literal, id).value_or(0);
}

}  // namespace

// The kinds' answers grew apart with their clients; each difference below is one a client reads.
const Kind kTool = {
    .literal = "tool",
    .counters = kToolCounters,
    .like = {.insertFailed = "failed to add like: ", .deleteFailed = "failed to remove like: "},
    .collect = {.insertFailed = "failed to collect tool: ", .deleteFailed = "failed to uncollect tool: "},
    .pathParam = "resourceId",
    .cursor = Cursor::LeadingDigits,
    .commentLimit = 20,
    .likeCountKey = "likes",
    .collections = CollectionCount::Rows,
    .deleteComment = DeleteAnswer::EmptyData,
    .deleteReply = ReplyDeleteAnswer::Empty,
    .commentLikeKey = "isliked",
    .commentLikeRereads = true,
    .add = AddShape::Tool,
    .itemUserId = false,
    .itemAvatar = true,
    .replyAvatar = true,
    .replyNickname = true,
    .deleteFailed = "",
    .likeFailed = "",
    .unlikeFailed = "",
};

const Kind kProject = {
    .literal = "project",
    .counters = kProjectCounters,
    .like = {.insertFailed = "failed to like project: ", .deleteFailed = "failed to unlike project: "},
    .collect = {.insertFailed = "failed to collect project: ", .deleteFailed = "failed to uncollect project: "},
    .pathParam = "projectId",
    .cursor = Cursor::Integer,
    .commentLimit = 10,
    .likeCountKey = "likecounts",
    .collections = CollectionCount::Rows,
    .deleteComment = DeleteAnswer::BareMessage,
    .deleteReply = ReplyDeleteAnswer::Empty,
    .commentLikeKey = "isLiked",
    .commentLikeRereads = false,
    .add = AddShape::Project,
    .itemUserId = true,
    .itemAvatar = true,
    .replyAvatar = false,
    .replyNickname = false,
    .deleteFailed = "",
    .likeFailed = "",
    .unlikeFailed = "",
};

// Only the course kind reads collections from the column and carries comment failure prefixes; the
// tool and project kinds leave those three prefixes empty.
const Kind kCourse = {
    .literal = "course",
    .counters = kCourseCounters,
    .like = {.insertFailed = "failed to like course: ", .deleteFailed = "failed to unlike course: "},
    .collect = {.insertFailed = "failed to collect course: ", .deleteFailed = "failed to uncollect course: "},
    .pathParam = "courseId",
    .cursor = Cursor::Integer,
    .commentLimit = 20,
    .likeCountKey = "likes",
    .collections = CollectionCount::Column,
    .deleteComment = DeleteAnswer::DataMessage,
    .deleteReply = ReplyDeleteAnswer::CommentId,
    .commentLikeKey = "isliked",
    .commentLikeRereads = false,
    .add = AddShape::Course,
    .itemUserId = true,
    .itemAvatar = false,
    .replyAvatar = false,
    .replyNickname = false,
    .deleteFailed = "failed to delete comment: ",
    .likeFailed = "failed to like comment: ",
    .unlikeFailed = "failed to unlike comment: ",
};

// A duplicate is recognised by the MySQL server error code, so only a unique-key clash on insert
// is treated as already done.
bool IsDuplicateKey(const Error& error) { return error.DbCode() == ER_DUP_ENTRY; }

bool IsDeadlock(const Error& error) { return db::IsConflict(error); }

namespace {

// Each failure records whether it happened at a row step (true: begin, row write, commit) or at
// the counter (false); Add and Remove wrap only the row-step ones.
WriteStatus InsertOnce(Database& db, const Context& ctx, std::string_view insertSql, const db::Params& row,
                       std::string_view raiseSql, const db::Params& counter, bool counterMustSucceed) {
  auto tx = db.Begin(ctx);
  if (!tx) return std::unexpected(WriteFailure{tx.error(), true});
  if (auto inserted = (*tx)->ExecParams(ctx, insertSql, row); !inserted) {
    // A racing twin request inserted the row first: it is there, as after a repeat.
    if (IsDuplicateKey(inserted.error())) return {};
    return std::unexpected(WriteFailure{inserted.error(), true});
  }
  // With counterMustSucceed false, any non-deadlock counter error is ignored and the row is
  // committed with the counter left as it was.
  if (auto raised = (*tx)->ExecParams(ctx, raiseSql, counter); !raised) {
    // A deadlock has rolled the whole transaction back, so it is never ignored.
    if (counterMustSucceed || IsDeadlock(raised.error())) {
      return std::unexpected(WriteFailure{raised.error(), false});
    }
  }
  if (auto committed = (*tx)->Commit(); !committed) return std::unexpected(WriteFailure{committed.error(), true});
  return {};
}

// The row and its counter go together: a failure between the two cannot leave the row gone and
// the counter as it was.
WriteStatus DeleteOnce(Database& db, const Context& ctx, std::string_view deleteSql, const db::Params& row,
                       std::string_view lowerSql, const db::Params& counter, bool counterMustSucceed) {
  auto tx = db.Begin(ctx);
  if (!tx) return std::unexpected(WriteFailure{tx.error(), true});
  auto deleted = (*tx)->ExecParams(ctx, deleteSql, row);
  if (!deleted) return std::unexpected(WriteFailure{deleted.error(), true});
  // A racing twin request deleted the row first and lowers the counter itself.
  if (deleted->affectedRows == 0) return {};
  // An empty lowering statement skips the counter step, and only the row delete is committed.
  if (!lowerSql.empty()) {
    auto lowered = (*tx)->ExecParams(ctx, lowerSql, counter);
    // As on insert, a non-deadlock counter error is tolerated only when counterMustSucceed is
    // false.
    if (!lowered && (counterMustSucceed || IsDeadlock(lowered.error()))) {
      return std::unexpected(WriteFailure{lowered.error(), false});
    }
  }
  // A counter failure that ended the transaction surfaces here, and the row stays.
  if (auto committed = (*tx)->Commit(); !committed) return std::unexpected(WriteFailure{committed.error(), true});
  return {};
}

}  // namespace

WriteStatus InsertCounted(Database& db, const Context& ctx, std::string_view insertSql, const db::Params& row,
                          std::string_view raiseSql, const db::Params& counter, bool counterMustSucceed) {
  // Each rerun starts a fresh transaction in InsertOnce; the lambda captures by reference, which
  // holds because all retries finish inside this call.
  return db::RetryConflicts([&] { return InsertOnce(db, ctx, insertSql, row, raiseSql, counter, counterMustSucceed); });
}

WriteStatus DeleteCounted(Database& db, const Context& ctx, std::string_view deleteSql, const db::Params& row,
                          std::string_view lowerSql, const db::Params& counter, bool counterMustSucceed) {
  return db::RetryConflicts([&] { return DeleteOnce(db, ctx, deleteSql, row, lowerSql, counter, counterMustSucceed); });
}

}  // namespace engagement

using engagement::Mark;

// Add changes nothing for a user who already has the row: a second like of tool 5 by user 3 sees
// count 1 and returns success without raising loves.
Status EngagementRepository::Add(const Context& ctx, Mark mark, int64_t userID, std::string_view id) {
  const engagement::Statements sql = engagement::For(kind_, mark);
  if (engagement::CountMine(*db_, ctx, kind_, sql.count, userID, id) > 0) return {};
  // Counters are required here, so a failed counter update aborts the write instead of leaving the
  // row without its count.
  auto done = engagement::InsertCounted(*db_, ctx, sql.insert, db::MakeParams(userID, kind_.literal, id), sql.raise,
                                        db::MakeParams(id), true);
  // Row and commit failures get the kind's insert prefix, such as "failed to like course: " before
  // the cause; counter failures pass through unwrapped.
  if (!done) return Fail(done.error().atRow ? done.error().cause.Wrap(sql.texts.insertFailed) : done.error().cause);
  return {};
}

Status EngagementRepository::Remove(const Context& ctx, Mark mark, int64_t userID, std::string_view id) {
  const engagement::Statements sql = engagement::For(kind_, mark);
  // A missing row, or a count that failed and read as 0, makes Remove a successful no-op.
  if (engagement::CountMine(*db_, ctx, kind_, sql.count, userID, id) == 0) return {};
  auto done = engagement::DeleteCounted(*db_, ctx, sql.remove, db::MakeParams(userID, kind_.literal, id), sql.lower,
                                        db::MakeParams(id), true);
  // Prefixed with the kind's delete text under the same rule as Add.
  if (!done) return Fail(done.error().atRow ? done.error().cause.Wrap(sql.texts.deleteFailed) : done.error().cause);
  return {};
}

Status EngagementRepository::AddView(const Context& ctx, std::string_view id) {
  // Views need no per-user row; only an Exec error is reported, and the affected-row count is not
  // examined.
  if (auto raised = db_->Exec(ctx, kind_.counters.addView, id); !raised) return Fail(raised.error());
  return {};
}

// Unlike CountCollections, these reads return the database error without a prefix.
Result<int64_t> EngagementRepository::ReadLoves(const Context& ctx, std::string_view id) {
  return db_->QueryInt(ctx, kind_.counters.readLoves, id);
}

Result<int64_t> EngagementRepository::ReadCollections(const Context& ctx, std::string_view id) {
  return db_->QueryInt(ctx, kind_.counters.readCollections, id);
}

Result<int64_t> EngagementRepository::ReadViews(const Context& ctx, std::string_view id) {
  return db_->QueryInt(ctx, kind_.counters.readViews, id);
}

Result<int64_t> EngagementRepository::CountCollections(const Context& ctx, std::string_view id) {
  auto count = db_->QueryInt(ctx, engagement::kCountCollections, kind_.literal, id);
  // Counts rows in collections rather than reading the stored column, so the two can differ when
  // the column and the rows disagree.
  if (!count) return Fail(count.error().Wrap("failed to get collection count: "));
  return *count;
}

}  // namespace repository
