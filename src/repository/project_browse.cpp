/*
 * Reads approved projects for the catalogue: filtered and sorted pages, keyword searches and one
 * project's detail. GetProjects and Search each build a single statement from the SQL fragments
 * below. Each filter appends its SQL text and its parameters together, so the parameters stay in
 * placeholder order. The rows are scanned with ScanProjectRow and passed to BuildList, which reads
 * the page's technologies and authors in one batched read per kind and attaches them to each item.
 * GetByID reads the row and its comment and collection counts in one statement. When that
 * statement fails, it reads them separately, then adds technologies, pictures and authors.
 */
#include <tuple>

#include "repository/browse_common.h"
#include "repository/project_repository.h"

namespace repository {

namespace {

constexpr std::string_view kProjectSelect = "SELECT ";
// Nine columns, which ScanProjectRow reads by position: 6 is views, 7 is the live count of
// collection rows rather than the stored p.collections, and 8 is created_at.
constexpr std::string_view kProjectColumns =
    "p.project_id, p.resource_type, p.name, p.description, p.category, p.cover, p.views, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = p.project_id), 0), "
    "p.created_at";
constexpr std::string_view kProjectListFrom = " FROM projects p WHERE p.status = 'approved'";
constexpr std::string_view kProjectCategory = " AND p.category = ?";
constexpr std::string_view kProjectTechHead =
    " AND EXISTS (SELECT 1 FROM project_tech_stack pts WHERE pts.project_id = p.project_id AND pts.tech IN (";
constexpr std::string_view kProjectTechTail = "))";
constexpr std::string_view kProjectPage = " LIMIT ? OFFSET ?";

constexpr std::string_view kOrderLoves = " ORDER BY p.loves DESC";
constexpr std::string_view kOrderViews = " ORDER BY p.views DESC";
constexpr std::string_view kOrderCollections =
    " ORDER BY (SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = p.project_id) "
    "DESC";
constexpr std::string_view kOrderNewest = " ORDER BY p.created_at DESC";

// Each ordering answers to two sort labels. GetProjects passes kOrderNewest to PickOrdering as the
// default.
constexpr browse::SortLabel kProjectOrderings[] = {
    {"loves", kOrderLoves},
    {"最多点赞", kOrderLoves},
    {"views", kOrderViews},
    {"最多浏览", kOrderViews},
    {"collections", kOrderCollections},
    {"最多收藏", kOrderCollections},
};

// A technology matches through a semi-join, so each project comes once without DISTINCT.
constexpr std::string_view kProjectSearchFrom = " FROM projects p WHERE p.status = 'approved'";
// One pattern fills all three placeholders, so a keyword can match the name, the description or
// any one technology.
constexpr std::string_view kProjectSearchKeyword =
    " AND (p.name LIKE ? OR p.description LIKE ? "
    "OR EXISTS (SELECT 1 FROM project_tech_stack pts WHERE pts.project_id = p.project_id AND pts.tech LIKE ?))";
constexpr std::string_view kProjectSearchCategoryHead = " AND p.category IN (";
constexpr std::string_view kProjectSearchCategoryTail = ")";

// A page's child rows, each project's in the order its own read would give.
constexpr browse::ChildRead kProjectTechs{"c.project_id, c.tech, c.id, 0", "project_tech_stack c", "c.project_id"};
constexpr browse::ChildRead kProjectAuthorNames{"c.project_id, u.username, c.user_id, 0",
                                                "project_authors c JOIN users u ON c.user_id = u.id", "c.project_id"};
constexpr browse::ChildRead kProjectImages{"c.project_id, c.image_url, c.sort_order, c.id", "project_images c",
                                           "c.project_id"};
// ReadChildLists answers its lists in this array's order, which BuildList unpacks as techs, then
// authors. The detail array gives techs, then images.
constexpr browse::ChildRead kProjectListChildren[] = {kProjectTechs, kProjectAuthorNames};
constexpr browse::ChildRead kProjectDetailChildren[] = {kProjectTechs, kProjectImages};

// The row carries its two counts, so they cost no statements of their own.
constexpr std::string_view kProjectByID =
    "SELECT project_id, resource_type, name, description, detail, github_url, category, cover, views, loves, "
    "collections, created_at, "
    "(SELECT COUNT(*) FROM comments WHERE resource_type = 'project' AND resource_id = p.project_id "
    "AND deleted_at IS NULL), "
    "(SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = p.project_id) "
    "FROM projects p WHERE project_id = ? AND status = 'approved'";
// When that statement fails, the row is read alone and each count on its own, falling back as it
// always has (no comments counted, the stored collection count).
constexpr std::string_view kProjectRowByID =
    "SELECT project_id, resource_type, name, description, detail, github_url, category, cover, views, loves, "
    "collections, created_at FROM projects WHERE project_id = ? AND status = 'approved'";
// Used only on the fallback path, and it excludes deleted comments the same way kProjectByID does.
constexpr std::string_view kProjectCommentCount =
    "SELECT COUNT(*) FROM comments WHERE resource_type = 'project' AND resource_id = ? AND deleted_at IS NULL";
constexpr std::string_view kProjectCollectionCount =
    "SELECT COUNT(*) FROM collections WHERE resource_type = 'project' AND resource_id = ?";
constexpr std::string_view kProjectAuthors =
    "SELECT u.id, COALESCE(u.nickname, u.username) as name, COALESCE(u.avatar, '') as avatar, u.username "
    "FROM project_authors pa JOIN users u ON pa.user_id = u.id WHERE pa.project_id = ?";

// The whole row fails when the id, views, collection count or date cannot be read. Text columns
// fall back through TextOr instead.
Result<model::ProjectListItem> ScanProjectRow(const db::Row& row) {
  auto id = row.Int(0);
  auto views = row.Int(6);
  auto collections = row.Int(7);
  auto created = browse::DateOf(row, 8);
  if (auto e = browse::FirstError(id, views, collections, created)) {
    return std::unexpected(e->Wrap("failed to scan project: "));
  }
  model::ProjectListItem p;
  p.id = *id;
  p.resourceType = row.TextOr(1);
  p.name = row.TextOr(2);
  p.description = row.TextOr(3);
  p.category = row.TextOr(4);
  p.cover = row.TextOr(5);
  p.views = *views;
  p.collections = *collections;
  p.createdat = *created;
  return p;
}

// Technologies and authors for the page, then the items in page order.
model::ProjectPage BuildList(Database& db, const Context& ctx, std::vector<model::ProjectListItem> projects) {
  // The ids are deduplicated before the batched read, so each project's children are requested
  // once.
  std::vector<int64_t> ids;
  for (const auto& p : projects) ids.push_back(p.id);
  ids = browse::UniqueIds(ids);
  auto children = browse::ReadChildLists(db, ctx, kProjectListChildren, ids);
  // children[0] and children[1] follow the order of kProjectListChildren, so reordering that array
  // would swap technologies and authors.
  auto [techs, authors] = std::tie(children[0], children[1]);
  for (auto& p : projects) {
    p.techStack = browse::TakeListOrNull(techs, p.id);
    p.authors = browse::TakeListOrNull(authors, p.id);
  }
  return {std::move(projects)};
}

}  // namespace

Result<model::ProjectPage> ProjectRepository::GetProjects(const Context& ctx, const std::string& category,
                                                  const std::vector<std::string>& techStack, const std::string& sort,
                                                  int64_t limit, const std::string& cursor) {
  std::string sql(kProjectSelect);
  sql += kProjectColumns;
  sql += kProjectListFrom;
  db::Params params;
  // Parameters accumulate in placeholder order: category, then each technology, then limit and
  // offset.
  if (!category.empty()) {
    sql += kProjectCategory;
    params.emplace_back(category);
  }
  if (!techStack.empty()) {
    browse::AppendInList(sql, params, kProjectTechHead, techStack, kProjectTechTail);
  }
  // The ordering must come after every WHERE fragment and before the page clause.
  sql += browse::PickOrdering(kProjectOrderings, sort, kOrderNewest);
  sql += kProjectPage;
  params.emplace_back(limit);
  // Only the cursor's leading integer counts. For example, cursor "40" with limit 20 gives LIMIT
  // 20 OFFSET 40.
  params.emplace_back(browse::ParseLeadingInt(cursor));

  auto rows = db_->QueryParams(ctx, sql, params);
  if (!rows) return std::unexpected(rows.error().Wrap("failed to query projects: "));
  std::vector<model::ProjectListItem> projects;
  for (const auto& row : *rows) {
    auto p = ScanProjectRow(row);
    // Unlike Search, a single unreadable row fails the whole page.
    if (!p) return std::unexpected(p.error());
    projects.push_back(std::move(*p));
  }
  return BuildList(*db_, ctx, std::move(projects));
}

Result<model::ProjectPage> ProjectRepository::Search(const Context& ctx, const std::string& keyword,
                                             const std::vector<std::string>& categories, const std::string& cursor,
                                             int64_t limit) {
  std::string sql(kProjectSelect);
  sql += kProjectColumns;
  sql += kProjectSearchFrom;
  db::Params params;
  if (!keyword.empty()) {
    sql += kProjectSearchKeyword;
    // The keyword "vue" becomes "%vue%", which is inserted three times for the three LIKE
    // placeholders.
    std::string pattern = "%" + keyword + "%";
    params.insert(params.end(), 3, pattern);
  }
  if (!categories.empty()) {
    browse::AppendInList(sql, params, kProjectSearchCategoryHead, categories, kProjectSearchCategoryTail);
  }
  // Search takes no sort label and always lists newest first.
  sql += kOrderNewest;
  sql += kProjectPage;
  params.emplace_back(limit);
  params.emplace_back(browse::ParseLeadingInt(cursor));

  auto rows = db_->QueryParams(ctx, sql, params);
  if (!rows) return std::unexpected(rows.error().Wrap("failed to search projects: "));
  std::vector<model::ProjectListItem> projects;
  for (const auto& row : *rows) {
    // The search leaves out a row it cannot read instead of failing the page.
    if (auto p = ScanProjectRow(row)) projects.push_back(std::move(*p));
  }
  return BuildList(*db_, ctx, std::move(projects));
}

Result<model::ProjectDetail> ProjectRepository::GetByID(const Context& ctx, const std::string& projectID) {
  auto row = db_->QueryRow(ctx, kProjectByID, projectID);
  // A missing row is a real answer, so only another kind of failure retries with the plain row
  // statement. counted tells the later code which statement supplied the row and therefore where
  // its counts come from.
  const bool counted = row.has_value() || IsNoRows(row.error());
  if (!counted) row = db_->QueryRow(ctx, kProjectRowByID, projectID);
  if (!row) {
    if (IsNoRows(row.error())) return Fail(ErrorKind::NotFound, "project not found");
    return std::unexpected(row.error().Wrap("failed to get project: "));
  }
  auto id = row->Int(0);
  auto views = row->Int(8);
  auto storedCollections = row->Int(10);
  // The date is column 11 here, not 8 as in list rows, because this row also carries detail,
  // github_url and loves.
  auto created = browse::DateOf(*row, 11);
  if (auto e = browse::FirstError(id, views, storedCollections, created)) {
    return std::unexpected(e->Wrap("failed to get project: "));
  }

  auto children = browse::ReadChildLists(*db_, ctx, kProjectDetailChildren, {*id});
  auto [techs, images] = std::tie(children[0], children[1]);

  model::ProjectDetail project;
  // If the author query fails, authorNames and contributors stay unset. Rows with an unreadable
  // user id are skipped.
  if (auto authors = db_->Query(ctx, kProjectAuthors, *id)) {
    for (const auto& a : *authors) {
      auto userID = a.Int(0);
      if (!userID) continue;
      // Both lists are created together at the first readable author, so they stay unset together
      // when no author is found.
      if (!project.authorNames) {
        project.authorNames.emplace();
        project.contributors.emplace();
      }
      // authorNames takes the username from column 3, while a contributor gets the
      // nickname-or-username and the avatar.
      project.authorNames->push_back(a.TextOr(3));
      project.contributors->push_back({*userID, a.TextOr(1), a.TextOr(2)});
    }
  }
  int64_t commentCount = 0;
  int64_t collections = *storedCollections;
  // On the counted path the counts are columns 12 and 13. An unreadable count falls back to 0
  // comments, or to the stored collections column.
  if (counted) {
    commentCount = row->Int(12).value_or(0);
    collections = row->Int(13).value_or(*storedCollections);
  } else {
    commentCount = db_->QueryInt(ctx, kProjectCommentCount, *id).value_or(0);
    collections = db_->QueryInt(ctx, kProjectCollectionCount, projectID).value_or(*storedCollections);
  }

  project.id = *id;
  project.resourceType = row->TextOr(1);
  project.name = row->TextOr(2);
  project.description = row->TextOr(3);
  project.detail = row->TextOr(4);
  project.github = row->TextOr(5);
  project.techStack = browse::TakeListOrNull(techs, *id);
  project.category = row->TextOr(6);
  project.cover = row->TextOr(7);
  project.images = browse::TakeListOrNull(images, *id);
  // Without a cover of its own, a project shows its first picture.
  project.coverImage = !project.cover.empty() ? project.cover
                       : project.images        ? project.images->front()
                                               : std::string();
  project.views = *views;
  project.collections = collections;
  project.commentCount = commentCount;
  project.createdAt = *created;
  return project;
}

}  // namespace repository
