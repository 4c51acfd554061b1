#include <algorithm>
#include <tuple>

#include <fmt/format.h>
#include <mysqld_error.h>

#include "repository/browse_common.h"
#include "repository/tool_repository.h"
#include "util/log.h"

namespace repository {

namespace {

constexpr std::string_view kToolListHead =
    "SELECT t.resource_id, t.resource_type, t.resource_name, t.description, t.category, t.views, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = t.resource_id), 0), "
    "t.loves, t.created_at FROM tools t";
// With a tag filter MariaDB may gather all of the tag's tools and sort them, and it then counts
// the collections of every one of them before the sort, not just of the page's rows: a common
// tag cost three times the statement. So the page is chosen first, in a derived table of its
// own, and only its rows are counted. The derived table holds just the id and the ordering
// column: with the text columns in it, its sort went through a temporary table on disk. The
// page's rows are then read by id (as t again, so the orderings read the same inside and out).
// The outer sort must give the page back in the inner order, so both end on the id: the
// ordering indexes end on it too, which keeps every index-ordered page as it was. The outer sort
// reads the derived table's own columns: on t's it sorted the joined rows, texts, counts and all,
// through a temporary table, up to half the cost of a rare tag's page.
// A walk is chosen the same way when its index holds every column it tests (no category, or the
// one category's own index): the walk then reads the index alone, where reading each walked
// tool's row cost a fifth to a third of the statement for a tag on 1-10 % of the tools.
// The derived table costs about as much as reading 45 tools' rows: shorter walks read them.
constexpr double kIndexOnlyWalk = 50;
constexpr std::string_view kToolPageHead =
    "SELECT t.resource_id, t.resource_type, t.resource_name, t.description, t.category, t.views, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = t.resource_id), 0), "
    "t.loves, t.created_at FROM (SELECT ";
constexpr std::string_view kToolPageFrom = " FROM tools t";
constexpr std::string_view kToolTaggedTieBreak = ", t.resource_id DESC";
constexpr std::string_view kToolTaggedTail = ") page JOIN tools t ON t.resource_id = page.resource_id";
// Newest first below a cursor, the optimizer reads the (status, created_at) index by status alone
// from the newest row down and drops every row at or after the cursor: deep pages read most of
// the table. Naming that index outright makes it read the range from the cursor down; naming it
// only for the ordering still left it reading by status alone (a page of 20 below a cursor in
// the middle of the kit's data: 1.4 ms against 0.08). Without a cursor a tagged page names it
// only when it walks the index: it can turn a common tag's gathering into sorting all of that
// tag's tools. A database without the index is read unhinted.
constexpr std::string_view kToolDateIndexHint = " FORCE INDEX (idx_tools_status_created)";
constexpr std::string_view kToolNewestHint = " FORCE INDEX FOR ORDER BY (idx_tools_status_created)";
// One category newest first, with or without a cursor: that category's own rows in date order.
constexpr std::string_view kToolCategoryHint = " FORCE INDEX (idx_tools_status_category_created)";
constexpr std::string_view kToolListWhere = " WHERE t.status = 'approved'";
constexpr std::string_view kToolCategoryHead = " AND t.category IN (";
constexpr std::string_view kToolCategoryTail = ")";
constexpr std::string_view kToolTagHead =
    " AND EXISTS (SELECT 1 FROM tool_tags tt WHERE tt.tool_id = t.resource_id AND tt.tag IN (";
constexpr std::string_view kToolTagTail = "))";
// The walk's tag test: a scalar subquery, which the optimizer cannot turn into gathering the
// tag's tools first as it does an EXISTS; it runs only for the rows the walk reaches.
constexpr std::string_view kToolTagTestHead =
    " AND (SELECT 1 FROM tool_tags tt WHERE tt.tool_id = t.resource_id AND tt.tag IN (";
constexpr std::string_view kToolTagTestTail = ") LIMIT 1) IS NOT NULL";
// A page's subqueries (the walk's tag test, each row's collection count) never see the same tool
// twice, so MariaDB's cache of their results never hits and only adds a lookup and an insert per
// row: without it a walk costs 15-23 % less, and a newest page's statement 9 %. (Not for every
// statement: a detail row's two counts cost more without the cache.)
constexpr std::string_view kListSettings = "SET STATEMENT optimizer_switch = 'subquery_cache=off' FOR ";
constexpr std::string_view kToolCursor = " AND t.created_at < ?";
constexpr std::string_view kToolLimit = " LIMIT ?";

constexpr std::string_view kOrderLoves = " ORDER BY t.loves DESC";
constexpr std::string_view kOrderViews = " ORDER BY t.views DESC";
constexpr std::string_view kOrderCollections =
    " ORDER BY (SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = t.resource_id) DESC";
constexpr std::string_view kOrderNewest = " ORDER BY t.created_at DESC";

constexpr browse::SortLabel kToolOrderings[] = {
    {"loves", kOrderLoves},
    {"最多点赞", kOrderLoves},
    {"views", kOrderViews},
    {"最多浏览", kOrderViews},
    {"collections", kOrderCollections},
    {"最多收藏", kOrderCollections},
};

// A tag matches through a semi-join, so each tool comes once without DISTINCT over text columns
// (which would sort the whole match set in a temporary table before the LIMIT applies).
constexpr std::string_view kToolSearch =
    "SELECT t.resource_id, t.resource_type, t.resource_name, t.description, t.category, t.views, "
    "COALESCE((SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = t.resource_id), 0), "
    "t.loves, t.created_at FROM tools t "
    "WHERE t.status = 'approved' AND (t.resource_name LIKE ? OR t.description LIKE ? "
    "OR t.description_detail LIKE ? "
    "OR EXISTS (SELECT 1 FROM tool_tags tt WHERE tt.tool_id = t.resource_id AND tt.tag LIKE ?)) "
    "ORDER BY t.created_at DESC LIMIT ?";

// A page's child rows: (owner, value, key, key), each owner's values in the order the single-tool
// read gives (the index order of the child table), so grouping them changes nothing a client sees.
constexpr browse::ChildRead kToolTags{"c.tool_id, c.tag, c.id, 0", "tool_tags c", "c.tool_id"};
constexpr browse::ChildRead kToolImages{"c.tool_id, c.image_url, c.sort_order, c.id", "tool_images c", "c.tool_id"};
constexpr browse::ChildRead kToolContributors{"c.tool_id, u.username, c.user_id, 0",
                                              "tool_contributors c JOIN users u ON c.user_id = u.id", "c.tool_id"};

constexpr browse::ChildRead kToolListChildren[] = {kToolTags, kToolImages, kToolContributors};
constexpr browse::ChildRead kToolDetailChildren[] = {kToolTags, kToolImages};

constexpr std::string_view kToolByIDWithType =
    "SELECT resource_id, resource_type, resource_name, resource_link, description, description_detail, category, "
    "views, collections, loves, created_at, status, COALESCE(tool_type, 'external') as tool_type "
    "FROM tools WHERE resource_id = ?";
constexpr std::string_view kToolByID =
    "SELECT resource_id, resource_type, resource_name, resource_link, description, description_detail, category, "
    "views, collections, loves, created_at, status FROM tools WHERE resource_id = ?";
// The detail page's row carries its two counts, so the page costs three statements, not five.
constexpr std::string_view kToolDetailWithType =
    "SELECT resource_id, resource_type, resource_name, resource_link, description, description_detail, category, "
    "views, collections, loves, created_at, status, COALESCE(tool_type, 'external') as tool_type, "
    "(SELECT COUNT(*) FROM comments WHERE resource_type = 'tool' AND resource_id = t.resource_id "
    "AND deleted_at IS NULL), "
    "(SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = t.resource_id) "
    "FROM tools t WHERE resource_id = ?";
constexpr std::string_view kToolDetail =
    "SELECT resource_id, resource_type, resource_name, resource_link, description, description_detail, category, "
    "views, collections, loves, created_at, status, "
    "(SELECT COUNT(*) FROM comments WHERE resource_type = 'tool' AND resource_id = t.resource_id "
    "AND deleted_at IS NULL), "
    "(SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = t.resource_id) "
    "FROM tools t WHERE resource_id = ?";
// The detail page in one statement: the row with its counts, then the tags and the images (the
// child reads the page falls back to), told apart by a last column (the row's kind is 2, past
// the children's 0 and 1). The union is left unordered, which MariaDB streams without a temporary
// table; the lists are put in order here. The children are read by the same id text as the row,
// which the database converts the same way.
constexpr int64_t kDetailRowKind = 2;
// Columns of the detail row's statements, with and without tool_type: the kind column follows.
constexpr size_t kToolDetailWithTypeColumns = 15;
constexpr size_t kToolDetailColumns = 14;

std::string DetailWithChildren(std::string_view rowSql, size_t rowColumns) {
  std::string padding;
  for (size_t i = 4; i < rowColumns; ++i) padding += ", NULL";
  const size_t from = rowSql.rfind(" FROM tools t WHERE");
  std::string sql = fmt::format("{}, {}{}", rowSql.substr(0, from), kDetailRowKind, rowSql.substr(from));
  for (size_t kind = 0; kind < std::size(kToolDetailChildren); ++kind) {
    const browse::ChildRead& read = kToolDetailChildren[kind];
    sql += fmt::format(" UNION ALL SELECT {}{}, {} FROM {} WHERE {} IN (?){}", read.columns, padding, kind, read.source,
                       read.owner, read.tail);
  }
  return sql;
}

const std::string& ToolDetailWithTypeAndChildren() {
  static const std::string sql = DetailWithChildren(kToolDetailWithType, kToolDetailWithTypeColumns);
  return sql;
}
const std::string& ToolDetailAndChildren() {
  static const std::string sql = DetailWithChildren(kToolDetail, kToolDetailColumns);
  return sql;
}

// When the row's statement fails, the row is read alone and each count on its own, falling back
// as it always has (no comments counted, the stored collection count).
constexpr std::string_view kToolCommentCount =
    "SELECT COUNT(*) FROM comments WHERE resource_type = 'tool' AND resource_id = ? AND deleted_at IS NULL";
constexpr std::string_view kToolCollectionCount =
    "SELECT COUNT(*) FROM collections WHERE resource_type = 'tool' AND resource_id = ?";

constexpr std::string_view kToolUserLike =
    "SELECT COUNT(*) FROM likes WHERE user_id = ? AND resource_type = 'tool' AND resource_id = ?";
constexpr std::string_view kToolUserCollect =
    "SELECT COUNT(*) FROM collections WHERE user_id = ? AND resource_type = 'tool' AND resource_id = ?";

// The row's texts are moved into the item: nothing reads the rows after them.
Result<model::ToolListItem> ScanToolRow(db::Row& row) {
  model::ToolListItem t;
  auto id = row.Int(0);
  auto views = row.Int(5);
  auto collections = row.Int(6);
  auto loves = row.Int(7);
  auto created = browse::DateOf(row, 8);
  if (auto e = browse::FirstError(id, views, collections, loves, created)) {
    return std::unexpected(e->Wrap("failed to scan tool: "));
  }
  t.id = *id;
  t.resourceType = row.TakeTextOr(1);
  t.name = row.TakeTextOr(2);
  t.description = row.TakeTextOr(3);
  t.category = row.TakeTextOr(4);
  t.views = *views;
  t.collections = *collections;
  t.loves = *loves;
  t.createdat = *created;
  return t;
}

Result<std::vector<model::ToolListItem>> ScanToolRows(db::Rows& rows) {
  std::vector<model::ToolListItem> out;
  out.reserve(rows.Size());
  for (auto& row : rows.rows) {
    auto t = ScanToolRow(row);
    if (!t) return std::unexpected(t.error());
    out.push_back(std::move(*t));
  }
  return out;
}

// How a page with tags is chosen. Without tags the ordering's index serves the page directly.
enum class TagPlan : uint8_t {
  None,       // no tag filter (or the collections ordering, which counts every row anyway)
  PageFirst,  // gather the tags' tools, sort them, then read the page's rows
  Walk,       // walk the ordering's index from the top, testing each tool's tags
};

// What a page chosen first keeps of each tool, and its outer sort, for each ordering that can be
// chosen that way (the collections ordering never is).
struct PageOrder {
  std::string_view ordering;
  std::string_view columns;
  std::string_view outer;
};
constexpr PageOrder kPageOrders[] = {
    {kOrderNewest, "t.resource_id, t.created_at", " ORDER BY page.created_at DESC, page.resource_id DESC"},
    {kOrderLoves, "t.resource_id, t.loves", " ORDER BY page.loves DESC, page.resource_id DESC"},
    {kOrderViews, "t.resource_id, t.views", " ORDER BY page.views DESC, page.resource_id DESC"},
};

const PageOrder& PageOrderOf(std::string_view ordering) {
  for (const auto& order : kPageOrders) {
    if (order.ordering == ordering) return order;
  }
  return kPageOrders[0];
}

// The hint naming the index an ordering reads from, highest first; none for the collections count.
std::string_view OrderingIndexHint(std::string_view ordering) {
  if (ordering == kOrderNewest) return kToolNewestHint;
  if (ordering == kOrderLoves) return " FORCE INDEX FOR ORDER BY (idx_tools_status_loves)";
  if (ordering == kOrderViews) return " FORCE INDEX FOR ORDER BY (idx_tools_status_views)";
  return {};
}

// The index a page names: a category's own when it walks one, the date index's range below a
// cursor, the ordering's index for a walk or for a page of every category and tag; none
// otherwise. Naming the one index a page of every tool reads spares the optimizer weighing the
// others' ranges on every page (a tenth of the statement); it would read it anyway.
std::string_view HintFor(TagPlan plan, std::string_view ordering, bool categoryIndex, bool belowCursor,
                         bool anyCategory) {
  if (categoryIndex && plan != TagPlan::PageFirst) return kToolCategoryHint;
  if (ordering == kOrderNewest && (belowCursor || (plan == TagPlan::None && !anyCategory))) {
    return kToolDateIndexHint;
  }
  if (plan == TagPlan::Walk) return OrderingIndexHint(ordering);
  if (plan == TagPlan::None && !anyCategory && !belowCursor) {
    if (ordering == kOrderLoves) return " FORCE INDEX (idx_tools_status_loves)";
    if (ordering == kOrderViews) return " FORCE INDEX (idx_tools_status_views)";
  }
  return {};
}

struct ToolListQuery {
  const std::vector<std::string>& categories;
  const std::vector<std::string>& tags;
  std::string_view ordering;
  const std::optional<std::string>& before;
  int64_t pageSize;
};

// `pageFirst`: the page is chosen in a derived table (see kToolPageHead).
std::string ToolListSql(const ToolListQuery& q, TagPlan plan, bool pageFirst, std::string_view hint, bool settings,
                        db::Params& params) {
  params.clear();
  std::string sql;
  if (settings) sql += kListSettings;
  if (pageFirst) {
    sql += kToolPageHead;
    sql += PageOrderOf(q.ordering).columns;
    sql += kToolPageFrom;
  } else {
    sql += kToolListHead;
  }
  sql += hint;
  sql += kToolListWhere;
  browse::AppendInList(sql, params, kToolCategoryHead, q.categories, kToolCategoryTail);
  // The cursor before the tags, so that a walk ordered by another column skips newer rows
  // before testing their tags.
  if (q.before) {
    sql += kToolCursor;
    params.emplace_back(*q.before);
  }
  if (plan == TagPlan::Walk) {
    browse::AppendInList(sql, params, kToolTagTestHead, q.tags, kToolTagTestTail);
  } else {
    browse::AppendInList(sql, params, kToolTagHead, q.tags, kToolTagTail);
  }
  sql += q.ordering;
  if (plan != TagPlan::None) sql += kToolTaggedTieBreak;
  sql += kToolLimit;
  params.emplace_back(q.pageSize);
  if (pageFirst) {
    sql += kToolTaggedTail;
    sql += PageOrderOf(q.ordering).outer;
  }
  return sql;
}

std::vector<int64_t> IdsOf(const std::vector<model::ToolListItem>& rows) {
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r.id);
  return browse::UniqueIds(ids);
}

// A page's rows with their lists.
Result<model::ToolPage> PageOf(Database& db, const Context& ctx, db::Rows& rows) {
  auto tools = ScanToolRows(rows);
  if (!tools) return std::unexpected(tools.error());

  auto children = browse::ReadChildLists(db, ctx, kToolListChildren, IdsOf(*tools));
  auto [tagLists, images, contributors] = std::tie(children[0], children[1], children[2]);
  for (auto& t : *tools) {
    t.image = browse::TakeListOrNull(images, t.id);
    t.tags = browse::TakeListOrNull(tagLists, t.id);
    t.contributors = browse::TakeListOrNull(contributors, t.id);
  }
  return model::ToolPage{std::move(*tools)};
}

}  // namespace

Result<model::ToolPage> ToolRepository::GetTools(const Context& ctx, const std::vector<std::string>& categories,
                                            const std::vector<std::string>& tags, const std::string& sort,
                                            const std::string& cursor, int64_t pageSize) {
  const std::string_view ordering = browse::PickOrdering(kToolOrderings, sort, kOrderNewest);
  const std::optional<std::string> before =
      cursor.empty() ? std::nullopt : browse::ParseCreationCursor(cursor);
  const ToolListQuery query{categories, tags, ordering, before, pageSize};
  const bool oneCategory =
      !categories.empty() && std::all_of(categories.begin(), categories.end(),
                                         [&](const std::string& c) { return c == categories.front(); });
  std::shared_ptr<const ToolShares> shares;
  // The collections ordering needs every row's count before the sort anyway.
  if (!tags.empty() && ordering != kOrderCollections) shares = shares_.Get(*db_, ctx);

  // The plan and its hint; a database without an index it names is read again without it.
  bool categoryIndex = oneCategory && ordering == kOrderNewest && !categoryIndexMissing_.load(std::memory_order_relaxed);
  bool hinted = true;
  while (true) {
    TagPlan plan = TagPlan::None;
    double walked = 0;
    if (!tags.empty() && ordering != kOrderCollections) {
      const TaggedPage page{.categories = categories,
                            .tags = tags,
                            .pageSize = pageSize,
                            .skipsNewer = before.has_value() && ordering != kOrderNewest,
                            .categoryIndexed = categoryIndex};
      const std::optional<double> walk = hinted && shares ? PlanWalk(*shares, page) : std::nullopt;
      plan = walk ? TagPlan::Walk : TagPlan::PageFirst;
      walked = walk.value_or(0);
    }
    const std::string_view hint =
        hinted ? HintFor(plan, ordering, categoryIndex, before.has_value(), !categories.empty()) : "";

    const bool settings = !statementSettingsRefused_.load(std::memory_order_relaxed);
    db::Params params;
    // A walk reads its index alone when that index holds the category too, or there is none,
    // and when it reads enough of it to pay for the derived table.
    const bool pageFirst = plan == TagPlan::PageFirst ||
                           (plan == TagPlan::Walk && (categories.empty() || hint == kToolCategoryHint) &&
                            walked >= kIndexOnlyWalk);
    auto rows = db_->QueryParams(ctx, ToolListSql(query, plan, pageFirst, hint, settings, params), params);
    if (!rows && settings && rows.error().DbCode() == ER_PARSE_ERROR) {
      statementSettingsRefused_.store(true, std::memory_order_relaxed);
      continue;
    }
    if (rows || hint.empty() || rows.error().DbCode() != ER_KEY_DOES_NOT_EXISTS) {
      return rows ? PageOf(*db_, ctx, *rows) : std::unexpected(rows.error().Wrap("failed to query tools: "));
    }
    if (hint == kToolCategoryHint) {
      // Remembered until a restart: a database migrated while the server runs is read the old
      // way until then.
      categoryIndexMissing_.store(true, std::memory_order_relaxed);
      categoryIndex = false;
    } else {
      // A database without the ordering indexes: read unhinted, and a walk would read it all.
      hinted = false;
    }
  }
}

Result<model::ToolPage> ToolRepository::Search(const Context& ctx, const std::string& keyword,
                                          [[maybe_unused]] const std::string& cursor, int64_t pageSize) {
  std::string pattern = "%" + keyword + "%";
  auto rows = db_->Query(ctx, kToolSearch, pattern, pattern, pattern, pattern, pageSize);
  if (!rows) return std::unexpected(rows.error().Wrap("failed to search tools: "));
  auto tools = ScanToolRows(*rows);
  if (!tools) return std::unexpected(tools.error());

  auto children = browse::ReadChildLists(*db_, ctx, kToolListChildren, IdsOf(*tools));
  auto [tagLists, images, contributors] = std::tie(children[0], children[1], children[2]);
  for (auto& t : *tools) {
    // The search shows at most the first picture, and an empty list rather than null.
    t.image = browse::TakeListOrNull(images, t.id).value_or(std::vector<std::string>{});
    if (t.image->size() > 1) t.image->resize(1);
    t.tags = browse::TakeListOrNull(tagLists, t.id);
    t.contributors = browse::TakeListOrNull(contributors, t.id);
  }
  return model::ToolPage{std::move(*tools)};
}

namespace {

struct DetailRow {
  int64_t id = 0, views = 0, collections = 0, loves = 0;
  std::string name, createdDate, status;
};

// The detail row's debug lines and checks, shared by the detail and the view count read-back.
Result<DetailRow> ReadDetailRow(const std::string& resourceID, bool withType, const Result<db::Row>& row) {
  logx::Stdout(fmt::format("[DEBUG] GetByID: querying tool with resourceID={} ({} tool_type)", resourceID,
                           withType ? "with" : "without"));
  DetailRow d;
  std::optional<Error> failure;
  if (!row) {
    failure = row.error();
  } else {
    auto id = row->Int(0);
    auto views = row->Int(7);
    auto collections = row->Int(8);
    auto loves = row->Int(9);
    auto created = browse::DateOf(*row, 10);
    auto status = row->Text(11);
    failure = browse::FirstError(id, views, collections, loves, created, status);
    if (!failure) d = {*id, *views, *collections, *loves, row->TextOr(2), *created, *status};
  }
  if (failure) {
    logx::Stdout(fmt::format("[DEBUG] GetByID error: resourceID={}, error={}", resourceID, failure->Text()));
    if (IsNoRows(*failure)) return Fail(ErrorKind::NotFound, "tool not found");
    return std::unexpected(failure->Wrap("failed to get tool: "));
  }
  logx::Stdout(fmt::format("[DEBUG] GetByID success: toolID={}, name={}, status={}", d.id, d.name, d.status));
  return d;
}

Result<db::Row> FirstRow(const Result<db::Rows>& rows) {
  if (!rows) return std::unexpected(rows.error());
  if (rows->Empty()) return Fail(NoRows());
  return rows->rows.front();
}

bool IsUnknownColumn(const Error& e) { return e.DbCode() == ER_BAD_FIELD_ERROR; }

}  // namespace

// A failed probe (the database away) decides nothing: the next read asks again.
bool ToolRepository::ProbeTypeColumn(const Context& ctx) {
  auto present = db_->HasColumn(ctx, "tools", "tool_type");
  if (!present) return false;
  typeColumn_.store(*present ? Column::Present : Column::Absent, std::memory_order_relaxed);
  return *present;
}

bool ToolRepository::HasTypeColumn(const Context& ctx) {
  switch (typeColumn_.load(std::memory_order_relaxed)) {
    case Column::Present: return true;
    case Column::Absent: return false;
    case Column::Unknown: break;
  }
  return ProbeTypeColumn(ctx);
}

Result<db::Rows> ToolRepository::QueryByTypeColumn(const Context& ctx, std::string_view withSql,
                                                   std::string_view withoutSql, const db::Params& params,
                                                   bool& withType) {
  withType = HasTypeColumn(ctx);
  auto rows = db_->QueryParams(ctx, withType ? withSql : withoutSql, params);
  if (!rows && withType && IsUnknownColumn(rows.error())) {
    // The column was dropped while the server ran.
    withType = ProbeTypeColumn(ctx);
    rows = db_->QueryParams(ctx, withType ? withSql : withoutSql, params);
  }
  return rows;
}

// The row, its counts and its lists in one statement; should that fail, the row with its counts,
// then the row alone, and the lists apart.
Result<model::ToolDetail> ToolRepository::GetByID(const Context& ctx, const std::string& resourceID) {
  bool withType = false;
  std::vector<browse::TextLists> children(std::size(kToolDetailChildren));
  auto rows = QueryByTypeColumn(ctx, ToolDetailWithTypeAndChildren(), ToolDetailAndChildren(),
                                db::MakeParams(resourceID, resourceID, resourceID), withType);
  const bool whole = rows.has_value();
  bool counted = whole;
  Result<db::Row> row = Fail(NoRows());
  if (whole) {
    const size_t kindAt = withType ? kToolDetailWithTypeColumns : kToolDetailColumns;
    browse::CollectChildRows(*rows, children, kindAt, 0);
    for (auto& r : rows->rows) {
      if (r.IntOr(kindAt, -1) == kDetailRowKind) row = std::move(r);
    }
  } else {
    const db::Params params = db::MakeParams(resourceID);
    rows = QueryByTypeColumn(ctx, kToolDetailWithType, kToolDetail, params, withType);
    counted = rows.has_value();
    if (!counted) rows = QueryByTypeColumn(ctx, kToolByIDWithType, kToolByID, params, withType);
    row = FirstRow(rows);
  }
  auto d = ReadDetailRow(resourceID, withType, row);
  if (!d) return std::unexpected(d.error());

  if (!whole) children = browse::ReadChildLists(*db_, ctx, kToolDetailChildren, {d->id});
  auto [tags, images] = std::tie(children[0], children[1]);
  int64_t commentCount = 0;
  int64_t collections = d->collections;
  if (counted) {
    const int countColumn = withType ? 13 : 12;
    commentCount = row->Int(countColumn).value_or(0);
    collections = row->Int(countColumn + 1).value_or(d->collections);
  } else {
    commentCount = db_->QueryInt(ctx, kToolCommentCount, d->id).value_or(0);
    collections = db_->QueryInt(ctx, kToolCollectionCount, resourceID).value_or(d->collections);
  }

  model::ToolDetail tool;
  tool.id = d->id;
  tool.resourceType = row->TextOr(1);
  tool.name = std::move(d->name);
  tool.link = row->TextOr(3);
  tool.description = row->TextOr(4);
  tool.descriptionDetail = row->TextOr(5);
  tool.category = row->TextOr(6);
  tool.image = browse::TakeListOrNull(images, d->id);
  tool.tags = browse::TakeListOrNull(tags, d->id);
  tool.type = withType ? row->TextOr(12) : std::string();
  if (tool.type.empty()) tool.type = "external";
  tool.views = d->views;
  tool.collections = collections;
  tool.loves = d->loves;
  tool.commentCount = commentCount;
  tool.createdDate = std::move(d->createdDate);
  return tool;
}

Result<int64_t> ToolRepository::GetViews(const Context& ctx, const std::string& resourceID) {
  bool withType = false;
  auto rows = QueryByTypeColumn(ctx, kToolByIDWithType, kToolByID, db::MakeParams(resourceID), withType);
  auto d = ReadDetailRow(resourceID, withType, FirstRow(rows));
  if (!d) return std::unexpected(d.error());
  return d->views;
}

Result<bool> ToolRepository::CheckUserLike(const Context& ctx, int64_t userID, const std::string& resourceID) {
  auto count = db_->QueryInt(ctx, kToolUserLike, userID, resourceID);
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

Result<bool> ToolRepository::CheckUserCollect(const Context& ctx, int64_t userID, const std::string& resourceID) {
  auto count = db_->QueryInt(ctx, kToolUserCollect, userID, resourceID);
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

}  // namespace repository
