/*
 * Reads course pages, search results and single-course details in two steps. A statement built
 * from fixed fragments and positional parameters returns the main course rows, which are scanned
 * into CourseRow or read directly for a detail; then browse::ReadChildLists runs the ChildRead
 * follow-ups for all ids at once and the results are merged per course id. The children array
 * follows the order of the ChildRead list passed in, so each std::tie must name its entries in
 * that same order. Like and collect checks and the textbook lookup are single count or row reads.
 */
#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "repository/browse_common.h"
#include "repository/course_repository.h"
#include "util/log.h"

namespace repository {

namespace {

constexpr std::string_view kCourseSelect = "SELECT ";
// Index 8 is a live count from collections, so lists show current collection numbers, while
// GetByID reads the collections column stored on courses. Index 9, created_at, is only checked to
// read as a time.
constexpr std::string_view kCourseColumns =
    "c.course_id, c.resource_type, c.name, c.semester, c.credit, c.cover, c.views, c.loves, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'course' AND resource_id = c.course_id), 0), "
    "c.created_at";
// WHERE 1=1 lets every optional filter append with AND whether or not another filter came before
// it.
constexpr std::string_view kCourseListFrom = " FROM courses c WHERE 1=1";
constexpr std::string_view kCourseSemester = " AND c.semester = ?";
constexpr std::string_view kCourseCategoryHead =
    " AND EXISTS (SELECT 1 FROM course_categories cc WHERE cc.course_id = c.course_id AND cc.category IN (";
constexpr std::string_view kCourseCategoryTail = "))";
constexpr std::string_view kCoursePage = " LIMIT ? OFFSET ?";

constexpr std::string_view kOrderLoves = " ORDER BY c.loves DESC";
constexpr std::string_view kOrderViews = " ORDER BY c.views DESC";
constexpr std::string_view kOrderNewest = " ORDER BY c.created_at DESC";
constexpr std::string_view kOrderCredit = " ORDER BY c.credit DESC";
// Counts both resource tables inside the statement; GetCourses re-sorts afterwards by the counts
// it read separately.
constexpr std::string_view kOrderResources =
    " ORDER BY (SELECT COUNT(*) FROM course_resources_web WHERE course_id = c.course_id) + "
    "(SELECT COUNT(*) FROM course_resources_upload WHERE course_id = c.course_id) DESC";
// Passed to PickOrdering as the fallback for a sort label not found in kCourseOrderings.
constexpr std::string_view kOrderDefault = " ORDER BY c.semester ASC, c.course_id ASC";

constexpr std::string_view kSortMostResources = "最多资料";
// Several labels can map to one ORDER BY fragment; kSortMostResources is kept as a name so
// GetCourses can recognise it for the re-sort.
constexpr browse::SortLabel kCourseOrderings[] = {
    {"loves", kOrderLoves},   {"最多点赞", kOrderLoves},  {"views", kOrderViews},
    {"最多浏览", kOrderViews}, {"newest", kOrderNewest},  {"最新", kOrderNewest},
    {"学分最高", kOrderCredit}, {kSortMostResources, kOrderResources},
};

// Categories filter through EXISTS, so each course comes once with no join to undo by DISTINCT.
constexpr std::string_view kCourseSearchFrom = " FROM courses c WHERE 1=1";
// Search wraps the keyword in % on both sides, so it matches anywhere in the name.
constexpr std::string_view kCourseSearchKeyword = " AND (c.name LIKE ?)";
constexpr std::string_view kCourseSearchCategoryHead =
    " AND EXISTS (SELECT 1 FROM course_categories cc2 WHERE cc2.course_id = c.course_id AND cc2.category IN (";
constexpr std::string_view kCourseSearchCategoryTail = "))";
// Search always orders newest first and offers no sort choice; cursor is the OFFSET.
constexpr std::string_view kCourseSearchPage = " ORDER BY c.created_at DESC LIMIT ? OFFSET ?";

// Follow-ups for a whole page, each course's rows in the order its own read would give; the
// "first" teacher or category is the first row of that course.
constexpr browse::ChildRead kCourseTeachers{"c.course_id, c.teacher_name, c.id, 0", "course_teachers c", "c.course_id"};
constexpr browse::ChildRead kCourseCategories{"c.course_id, c.category, c.id, 0", "course_categories c",
                                             "c.course_id"};
constexpr browse::ChildRead kCourseWebCounts{"c.course_id, COUNT(*), 0, 0", "course_resources_web c", "c.course_id",
                                            " GROUP BY c.course_id"};
constexpr browse::ChildRead kCourseUploadCounts{"c.course_id, COUNT(*), 0, 0", "course_resources_upload c",
                                               "c.course_id", " GROUP BY c.course_id"};
constexpr browse::ChildRead kCourseContributors{
    "c.course_id, u.username, c.user_id, 0", "course_contributors c JOIN users u ON c.user_id = u.id", "c.course_id"};
// Positions are fixed by the std::tie in GetCourses: teachers, categories, web counts, upload
// counts.
constexpr browse::ChildRead kCourseListChildren[] = {kCourseTeachers, kCourseCategories, kCourseWebCounts,
                                                     kCourseUploadCounts};
constexpr browse::ChildRead kCourseSearchChildren[] = {kCourseTeachers, kCourseCategories};
// Detail order differs from the list: categories come first, matching the std::tie in GetByID.
constexpr browse::ChildRead kCourseDetailChildren[] = {kCourseCategories, kCourseTeachers, kCourseContributors};

// Reads the stored collections column and turns a NULL description into ""; created_at at index 10
// goes through browse::DateOf, not row.Time.
constexpr std::string_view kCourseByID =
    "SELECT course_id, resource_type, name, semester, credit, cover, views, loves, collections, "
    "COALESCE(description, '') as description, created_at FROM courses WHERE course_id = ?";
// Only live comments count, as deleted_at IS NULL leaves soft-deleted ones out.
constexpr std::string_view kCourseCommentCount =
    "SELECT COUNT(*) FROM comments WHERE resource_type = 'course' AND resource_id = ? AND deleted_at IS NULL";

constexpr std::string_view kCourseWebResources =
    "SELECT resource_id, resource_intro, resource_url FROM course_resources_web WHERE course_id = ? "
    "ORDER BY sort_order ASC, created_at ASC";
constexpr std::string_view kCourseUploadResources =
    "SELECT resource_id, resource_intro, resource_upload FROM course_resources_upload WHERE course_id = ? "
    "ORDER BY sort_order ASC, created_at ASC";
// Matching course_id as well means a textbook id of another course is reported as not found.
constexpr std::string_view kCourseTextbook =
    "SELECT resource_upload FROM course_resources_upload WHERE resource_id = ? AND course_id = ?";

constexpr std::string_view kCourseUserLike =
    "SELECT COUNT(*) FROM likes WHERE user_id = ? AND resource_type = 'course' AND resource_id = ?";
constexpr std::string_view kCourseUserCollect =
    "SELECT COUNT(*) FROM collections WHERE user_id = ? AND resource_type = 'course' AND resource_id = ?";

// Courses whose live collection count is traced on every listing.
constexpr int64_t kTracedCourses[] = {1015, 1016};

// The columns every course list shows; the search and the listing each add their own.
struct CourseRow {
  int64_t id = 0;
  std::string resourceType, name, semester;
  int64_t credit = 0;
  std::string cover;
  int64_t views = 0, loves = 0, collections = 0;
};

// Any bad number or time in any row fails the whole page with "failed to scan course: ";
// FirstError yields an error when any of the six reads failed.
Result<std::vector<CourseRow>> ScanCourseRows(const db::Rows& rows) {
  std::vector<CourseRow> out;
  out.reserve(rows.Size());
  for (const auto& row : rows) {
    auto id = row.Int(0);
    auto credit = row.Int(4);
    auto views = row.Int(6);
    auto loves = row.Int(7);
    auto collections = row.Int(8);
    auto created = row.Time(9);
    if (auto e = browse::FirstError(id, credit, views, loves, collections, created)) {
      return std::unexpected(e->Wrap("failed to scan course: "));
    }
    out.push_back({*id, row.TextOr(1), row.TextOr(2), row.TextOr(3), *credit, row.TextOr(5), *views, *loves,
                   *collections});
  }
  return out;
}

// The ids pass through browse::UniqueIds before they reach ReadChildLists.
std::vector<int64_t> IdsOf(const std::vector<CourseRow>& rows) {
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.id);
  return browse::UniqueIds(ids);
}

}  // namespace

// Example: a semester, two categories, limit 20 and cursor 40 give params [semester, category1,
// category2, 20, 40], in the order the fragments were appended; cursor is an offset, so the page
// starts at the 41st course.
Result<model::CoursePage> CourseRepository::GetCourses(const Context& ctx, const std::string& semester,
                                                const std::vector<std::string>& categories, const std::string& sort,
                                                int64_t limit, int64_t cursor) {
  std::string sql(kCourseSelect);
  sql += kCourseColumns;
  sql += kCourseListFrom;
  db::Params params;
  if (!semester.empty()) {
    sql += kCourseSemester;
    params.emplace_back(semester);
  }
  if (!categories.empty()) {
    browse::AppendInList(sql, params, kCourseCategoryHead, categories, kCourseCategoryTail);
  }
  // Ordering is appended after all filters and before LIMIT; its fragment has no placeholders, so
  // params stay aligned.
  sql += browse::PickOrdering(kCourseOrderings, sort, kOrderDefault);
  sql += kCoursePage;
  params.emplace_back(limit);
  params.emplace_back(cursor);

  auto rows = db_->QueryParams(ctx, sql, params);
  if (!rows) return std::unexpected(rows.error().Wrap("failed to query courses: "));
  auto courses = ScanCourseRows(*rows);
  if (!courses) return std::unexpected(courses.error());

  auto ids = IdsOf(*courses);
  auto children = browse::ReadChildLists(*db_, ctx, kCourseListChildren, ids);
  // std::tie binds references into children, so these names alias its four entries without
  // copying.
  auto [teachers, categoryLists, webCounts, uploadCounts] =
      std::tie(children[0], children[1], children[2], children[3]);

  model::CoursePage page;
  page.items.reserve(courses->size());
  for (auto& c : *courses) {
    model::CourseListItem item;
    item.id = c.id;
    item.resourceType = std::move(c.resourceType);
    item.name = std::move(c.name);
    item.semester = std::move(c.semester);
    item.credit = c.credit;
    item.cover = std::move(c.cover);
    item.views = c.views;
    item.loves = c.loves;
    item.collections = c.collections;
    // A course with several categories or teachers shows only the first here; Search and GetByID
    // carry the full lists.
    item.type = browse::FirstOf(categoryLists, c.id);
    item.teacher = browse::FirstOf(teachers, c.id);
    item.resources = browse::CountOf(webCounts, c.id) + browse::CountOf(uploadCounts, c.id);
    // Writes one stdout line per traced course on every listing that includes it; Search does not
    // trace.
    if (std::ranges::find(kTracedCourses, c.id) != std::end(kTracedCourses)) {
      logx::Stdout(fmt::format("[DEBUG] Course {}: collections={} (from real-time query)", c.id, c.collections));
    }
    page.items.push_back(std::move(item));
  }
  // The statement ordered by counts read earlier; the page follows the counts it shows.
  if (sort == kSortMostResources) {
    // Only the most-resources label triggers this; every other sort keeps the statement's order.
    browse::ExchangeSortDescending(page.items, [](const model::CourseListItem& item) { return item.resources; });
  }
  return page;
}

Result<model::CourseSearchPage> CourseRepository::Search(const Context& ctx, const std::string& keyword,
                                            const std::vector<std::string>& categories, int64_t limit,
                                            int64_t cursor) {
  std::string sql(kCourseSelect);
  sql += kCourseColumns;
  sql += kCourseSearchFrom;
  db::Params params;
  if (!keyword.empty()) {
    sql += kCourseSearchKeyword;
    // Example: keyword abc becomes the parameter %abc%; an empty keyword adds neither filter nor
    // parameter.
    params.emplace_back("%" + keyword + "%");
  }
  if (!categories.empty()) {
    browse::AppendInList(sql, params, kCourseSearchCategoryHead, categories, kCourseSearchCategoryTail);
  }
  sql += kCourseSearchPage;
  params.emplace_back(limit);
  params.emplace_back(cursor);

  auto rows = db_->QueryParams(ctx, sql, params);
  if (!rows) return std::unexpected(rows.error().Wrap("failed to search courses: "));
  auto courses = ScanCourseRows(*rows);
  if (!courses) return std::unexpected(courses.error());

  auto ids = IdsOf(*courses);
  auto children = browse::ReadChildLists(*db_, ctx, kCourseSearchChildren, ids);
  // Search reads only teachers and categories, so its items carry no resource counts.
  auto [teachers, categoryLists] = std::tie(children[0], children[1]);

  model::CourseSearchPage page;
  page.items.reserve(courses->size());
  for (auto& c : *courses) {
    page.items.push_back({.id = c.id,
                          .resourceType = std::move(c.resourceType),
                          .name = std::move(c.name),
                          .teacher = browse::TakeListOrNull(teachers, c.id),
                          .category = browse::TakeListOrNull(categoryLists, c.id),
                          .semester = std::move(c.semester),
                          .credit = c.credit,
                          .cover = std::move(c.cover),
                          .views = c.views,
                          .loves = c.loves,
                          .collections = c.collections});
  }
  return page;
}

Result<model::CourseDetail> CourseRepository::GetByID(const Context& ctx, const std::string& courseID) {
  auto row = db_->QueryRow(ctx, kCourseByID, courseID);
  if (!row) {
    // A missing course becomes a NotFound error; any other read failure is wrapped and returned.
    if (IsNoRows(row.error())) return Fail(ErrorKind::NotFound, "course not found");
    return std::unexpected(row.error().Wrap("failed to get course: "));
  }
  auto id = row->Int(0);
  auto credit = row->Int(4);
  auto views = row->Int(6);
  auto loves = row->Int(7);
  auto collections = row->Int(8);
  auto created = browse::DateOf(*row, 10);
  if (auto e = browse::FirstError(id, credit, views, loves, collections, created)) {
    return std::unexpected(e->Wrap("failed to get course: "));
  }

  // A single id is passed, so each follow-up read returns only this course's rows.
  auto children = browse::ReadChildLists(*db_, ctx, kCourseDetailChildren, {*id});
  auto [categories, teachers, contributors] = std::tie(children[0], children[1], children[2]);
  // A failed comment count shows as 0 instead of failing the detail.
  int64_t commentTotal = db_->QueryInt(ctx, kCourseCommentCount, *id).value_or(0);
  model::CourseDetail course;
  // A course whose resources cannot be read is still shown, without them.
  if (auto resources = GetResources(ctx, courseID)) course.resources = std::move(*resources);

  course.id = *id;
  course.resourceType = row->TextOr(1);
  course.name = row->TextOr(2);
  course.description = row->TextOr(9);
  course.category = browse::TakeListOrNull(categories, *id);
  course.teacher = browse::TakeListOrNull(teachers, *id);
  course.semester = row->TextOr(3);
  course.credit = *credit;
  course.cover = row->TextOr(5);
  course.contributors = browse::TakeListOrNull(contributors, *id);
  course.collections = *collections;
  course.views = *views;
  course.loves = *loves;
  course.commentTotal = commentTotal;
  course.createdAt = *created;
  return course;
}

// The web list is read first; if it fails, the upload list is not read at all.
Result<model::CourseResources> CourseRepository::GetResources(const Context& ctx, const std::string& courseID) {
  auto web = db_->Query(ctx, kCourseWebResources, courseID);
  if (!web) return std::unexpected(web.error().Wrap("failed to query web resources: "));
  auto uploads = db_->Query(ctx, kCourseUploadResources, courseID);
  if (!uploads) return std::unexpected(uploads.error().Wrap("failed to query upload resources: "));

  auto toResources = [](const db::Rows& rows) {
    // The list stays empty as nullopt until the first row with a readable id, so a course with no
    // usable rows gets null, not []; rows whose id does not read are skipped.
    std::optional<std::vector<model::CourseResource>> list;
    for (const auto& row : rows) {
      auto id = row.Int(0);
      if (!id) continue;
      if (!list) list.emplace();
      list->push_back({*id, row.TextOr(1), row.TextOr(2)});
    }
    return list;
  };
  return model::CourseResources{toResources(*web), toResources(*uploads)};
}

Result<std::string> CourseRepository::DownloadTextbook(const Context& ctx, const std::string& courseID,
                                                       const std::string& textbookID) {
  // Arguments follow kCourseTextbook's placeholders: textbook id first, then course id.
  auto row = db_->QueryRow(ctx, kCourseTextbook, textbookID, courseID);
  if (!row) {
    if (IsNoRows(row.error())) return Fail(ErrorKind::NotFound, "textbook not found");
    return std::unexpected(row.error().Wrap("failed to get textbook: "));
  }
  return row->TextOr(0);
}

// Any count above zero means liked; the user id goes first to match kCourseUserLike.
Result<bool> CourseRepository::CheckUserLike(const Context& ctx, int64_t userID, const std::string& courseID) {
  auto count = db_->QueryInt(ctx, kCourseUserLike, userID, courseID);
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

// Same check against collections; a failed count is returned as an error, not as false.
Result<bool> CourseRepository::CheckUserCollect(const Context& ctx, int64_t userID, const std::string& courseID) {
  auto count = db_->QueryInt(ctx, kCourseUserCollect, userID, courseID);
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

}  // namespace repository
