/*
 * Reads a user's collected tools, projects and courses, and removes one collection. ReadCollected
 * carries all three reads. It lists the user's collection rows of one kind, newest first. It then
 * runs one query by the whole id list for each follow-up: the resource rows, the per-resource list
 * (tags, tech stack or teachers) and, for tools only, the first picture. It indexes those results
 * by id and builds one item per collection row through a kind-specific maker. KindReads bundles
 * each kind's SQL and trace formats, so adding a kind takes a KindReads value, a maker and a
 * public method. Deletion hands the delete and the matching counter decrement to
 * engagement::DeleteCounted.
 */
#include "repository/user_repository.h"

#include <fmt/format.h>

#include "db/id_batch.h"
#include "model/dashboard.h"
#include "repository/engagement.h"
#include "repository/trace_fields.h"
#include "util/log.h"

namespace repository {

namespace {

// The kind is bound as the resource_type text ("tool", "project" or "course", from KindReads).
// This order is the order of the answer, because items are built in entry order.
constexpr std::string_view kSelectCollections =
    "SELECT c.resource_id, c.created_at FROM collections c "
    "WHERE c.user_id = ? AND c.resource_type = ? ORDER BY c.created_at DESC";

// {ids} stays in the text for db::batch::QueryByIds, which receives it together with the ids.
// ToolItem reads these columns by position: 1 name, 2 category, 3 description, 4 views, 5
// collections, 6 loves. Reordering the columns here must be mirrored there.
constexpr std::string_view kSelectCollectedTools =
    "SELECT resource_id, resource_name, category, description, views, collections, loves "
    "FROM tools WHERE resource_id IN ({ids})";
// Ordering by tool and then by row id keeps each tool's tags together and in id order.
constexpr std::string_view kSelectTagsOfCollectedTools =
    "SELECT tool_id, tag FROM tool_tags WHERE tool_id IN ({ids}) ORDER BY tool_id, id";
// Only the first picture of each tool leaves the server: they may be large data URLs.
constexpr std::string_view kSelectFirstImagesOfCollectedTools =
    "SELECT tool_id, image_url FROM (SELECT tool_id, image_url, "
    "ROW_NUMBER() OVER (PARTITION BY tool_id ORDER BY sort_order) AS pos "
    "FROM tool_images WHERE tool_id IN ({ids})) first_images WHERE pos = 1";

// Unlike the tool query, loves comes before collections here, and ProjectItem reads 5 views, 6
// loves, 7 collections. Column 4 is the cover, which takes the place of a picture list for
// projects.
constexpr std::string_view kSelectCollectedProjects =
    "SELECT project_id, name, category, description, cover, views, loves, collections "
    "FROM projects WHERE project_id IN ({ids})";
constexpr std::string_view kSelectTechOfCollectedProjects =
    "SELECT project_id, tech FROM project_tech_stack WHERE project_id IN ({ids}) ORDER BY project_id, id";

constexpr std::string_view kSelectCollectedCourses =
    "SELECT course_id, name, semester, description, cover, views, loves, collections "
    "FROM courses WHERE course_id IN ({ids})";
// There is no ORDER BY here, so each course's teachers come in whatever order the database returns
// them.
constexpr std::string_view kSelectTeachersOfCollectedCourses =
    "SELECT course_id, teacher_name FROM course_teachers WHERE course_id IN ({ids})";

constexpr std::string_view kDeleteCollection =
    "DELETE FROM collections WHERE user_id = ? AND resource_type = ? AND resource_id = ?";
// GREATEST keeps a counter that is already 0 at 0 instead of taking it negative.
constexpr std::string_view kUncountToolCollection =
    "UPDATE tools SET collections = GREATEST(collections - 1, 0) WHERE resource_id = ?";
constexpr std::string_view kUncountProjectCollection =
    "UPDATE projects SET collections = GREATEST(collections - 1, 0) WHERE project_id = ?";
constexpr std::string_view kUncountCourseCollection =
    "UPDATE courses SET collections = GREATEST(collections - 1, 0) WHERE course_id = ?";

// One collection row: the collected resource's id and the time the user collected it.
struct Collected {
  int64_t id = 0;
  DateTime createdAt;
};

// How one kind reads its resources and its one-element list, and names itself in the traces.
struct KindReads {
  // Bound as collections.resource_type and printed in the per-item trace.
  std::string_view kind;
  std::string_view resources;
  std::string_view firstOfList;
  // Formatted at run time with two arguments, the entry id and the error text.
  std::string_view listFailure;  // "[DEBUG] Failed to query ... for tool_id=%d: %v"
  // Two arguments: the entry id and the traced list.
  std::string_view listTrace;    // "[DEBUG] Tool ID=%d, tags=%v"
  std::string_view itemTrace;    // "[DEBUG] Tool item: %+v"
};

// These formats reach fmt through fmt::runtime. A mismatch between placeholders and arguments
// therefore surfaces only when the trace is formatted, as a thrown fmt::format_error.
constexpr KindReads kToolReads{"tool", kSelectCollectedTools, kSelectTagsOfCollectedTools,
                               "[DEBUG] Failed to query tool tags for tool_id={}: {}",
                               "[DEBUG] Tool ID={}, tags={}", "[DEBUG] Tool item: {}"};
constexpr KindReads kProjectReads{"project", kSelectCollectedProjects, kSelectTechOfCollectedProjects,
                                  "[DEBUG] Failed to query project tech stack for project_id={}: {}",
                                  "[DEBUG] Project ID={}, techStack={}", "[DEBUG] Project item: {}"};
constexpr KindReads kCourseReads{"course", kSelectCollectedCourses, kSelectTeachersOfCollectedCourses,
                                 "[DEBUG] Failed to query course teachers for course_id={}: {}",
                                 "[DEBUG] Course ID={}, teachers={}", "[DEBUG] Course item: {}"};

// Reads of a resource that is gone (or failed) leave empty texts and zero counters.
std::string TextAt(const db::Row* row, size_t i) { return row != nullptr ? row->TextOr(i) : std::string(); }
int64_t IntAt(const db::Row* row, size_t i) { return row != nullptr ? row->IntOr(i) : 0; }

// The designated initialisers follow the model's field order, not the column order, so description
// reads column 3 and category column 2. The image list holds one URL at most, because the query
// keeps only the first picture.
model::CollectedTool ToolItem(const Collected& entry, const db::Row* tool, const std::vector<std::string>& tags,
                              const std::vector<std::string>& image) {
  return {.id = entry.id,
          .name = TextAt(tool, 1),
          .description = TextAt(tool, 3),
          .category = TextAt(tool, 2),
          .tags = tags,
          .image = image,
          .views = IntAt(tool, 4),
          .collections = IntAt(tool, 5),
          .loves = IntAt(tool, 6),
          .collectedAt = entry.createdAt};
}

// The images argument exists only to fit MakeItem. Projects show their cover column instead, and
// ReadCollected is given no picture query for them.
model::CollectedProject ProjectItem(const Collected& entry, const db::Row* project,
                                    const std::vector<std::string>& techStack,
                                    [[maybe_unused]] const std::vector<std::string>& images) {
  return {.id = entry.id,
          .name = TextAt(project, 1),
          .description = TextAt(project, 3),
          .category = TextAt(project, 2),
          .techStack = techStack,
          .cover = TextAt(project, 4),
          .views = IntAt(project, 5),
          .loves = IntAt(project, 6),
          .collections = IntAt(project, 7),
          .collectedAt = entry.createdAt};
}

// Semester sits in column 2, where tools and projects keep their category.
model::CollectedCourse CourseItem(const Collected& entry, const db::Row* course,
                                  const std::vector<std::string>& teachers,
                                  [[maybe_unused]] const std::vector<std::string>& images) {
  return {.id = entry.id,
          .name = TextAt(course, 1),
          .description = TextAt(course, 3),
          .semester = TextAt(course, 2),
          .cover = TextAt(course, 4),
          .teachers = teachers,
          .views = IntAt(course, 5),
          .loves = IntAt(course, 6),
          .collections = IntAt(course, 7),
          .collectedAt = entry.createdAt};
}

// How an item is made from its entry, its resource row (none when the resource is gone), its list
// and its pictures.
template <typename Item>
using MakeItem = Item (*)(const Collected&, const db::Row*, const std::vector<std::string>&,
                          const std::vector<std::string>&);

// The user's collections of one kind, newest first. `firstImages` reads each resource's first
// picture, for the kinds that show one.
template <typename Item>
Result<std::vector<Item>> ReadCollected(Database& db, const Context& ctx, int64_t userId, const KindReads& reads,
                                        std::string_view firstImages, MakeItem<Item> make) {
  // Only a failure of this first read fails the whole call; every later query failure degrades to
  // empty fields or lists.
  auto rows = db.Query(ctx, kSelectCollections, userId, reads.kind);
  if (!rows) return Fail(rows.error().Wrap("failed to query collections: "));

  std::vector<Collected> entries;
  std::vector<int64_t> ids;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    // The time is read only when the id was read, so a bad id reports its own error rather than a
    // second one. Either failure skips the row with a trace.
    auto createdAt = id ? row.Time(1) : Result<DateTime>(Fail(id.error()));
    if (!createdAt) {
      logx::Stdout(fmt::format("[DEBUG] Failed to scan collection row: {}", createdAt.error().Text()));
      continue;
    }
    // entries and ids stay parallel and newest first. If the same resource appears in two rows,
    // both entries still yield their own item.
    entries.push_back({*id, *createdAt});
    ids.push_back(*id);
  }

  // One read per kind of follow-up for the whole list; a failed resource read leaves the
  // fields empty, a failed list read leaves every list empty (and says so per item).
  auto resourceRows = db::batch::QueryByIds(db, ctx, reads.resources, ids);
  // noRows gives IndexRows something to index when the resource read failed, leaving byId empty so
  // every item falls back to empty fields.
  db::Rows noRows;
  // byId hands out db::Row pointers, so the rows it indexes must stay in scope through the item
  // loop below; both candidates are locals of this function.
  auto byId = db::batch::IndexRows(resourceRows ? *resourceRows : noRows);
  auto listRows = db::batch::QueryByIds(db, ctx, reads.firstOfList, ids);
  // On failure lists stays empty, and listRows keeps the error for the per-item trace further
  // down.
  db::batch::TextsById lists = listRows ? db::batch::FirstTexts(*listRows) : db::batch::TextsById{};
  db::batch::TextsById images;
  // Projects and courses pass an empty query, so no picture read is made for them and images stays
  // empty.
  if (!firstImages.empty()) {
    auto imageRows = db::batch::QueryByIds(db, ctx, firstImages, ids);
    if (imageRows) images = db::batch::FirstTexts(*imageRows);
  }

  // Function-local and static, so listOf can return a reference that outlives the call for an id
  // without a list; it is never written.
  static const std::vector<std::string> kNone;
  // kNone has static storage, so the lambda needs no capture and takes the map to search as a
  // parameter.
  auto listOf = [](const db::batch::TextsById& lists, int64_t id) -> const std::vector<std::string>& {
    auto found = lists.find(id);
    return found == lists.end() ? kNone : found->second;
  };

  std::vector<Item> items;
  items.reserve(entries.size());
  for (const auto& entry : entries) {
    logx::Stdout(fmt::format("[DEBUG] Processing {} with ID={}, createdAt={}", reads.kind, entry.id,
                             trace::Time(entry.createdAt)));
    // A failed list read is reported once per item, each time with that item's id.
    if (!listRows) {
      logx::Stdout(fmt::format(fmt::runtime(reads.listFailure), entry.id, listRows.error().Text()));
    }
    const auto& list = listOf(lists, entry.id);
    logx::Stdout(fmt::format(fmt::runtime(reads.listTrace), entry.id, trace::List(list)));

    auto found = byId.find(entry.id);
    // A resource removed after it was collected has no row here, and the maker then fills empty
    // texts and zero counters.
    const db::Row* resource = found == byId.end() ? nullptr : found->second;
    // Suppose a tool was collected as id 7, its tool row is gone, and tags "a" and "b" remain. The
    // item then has id 7, an empty name, tags [a, b], views 0 and the original collection time.
    Item item = make(entry, resource, list, listOf(images, entry.id));
    trace::Fields fields;
    // The described fields serve only the trace line below; the item itself goes into the answer
    // unchanged.
    model::Describe(fields, item);
    logx::Stdout(fmt::format(fmt::runtime(reads.itemTrace), fields.Text()));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

Result<std::vector<model::CollectedTool>> UserRepository::GetCollectedTools(const Context& ctx, int64_t userId) {
  // Tools are the only kind that passes the first-picture query; the two methods below pass an
  // empty one.
  return ReadCollected(*db_, ctx, userId, kToolReads, kSelectFirstImagesOfCollectedTools, ToolItem);
}

Result<std::vector<model::CollectedProject>> UserRepository::GetCollectedProjects(const Context& ctx,
                                                                                 int64_t userId) {
  return ReadCollected(*db_, ctx, userId, kProjectReads, {}, ProjectItem);
}

Result<std::vector<model::CollectedCourse>> UserRepository::GetCollectedCourses(const Context& ctx, int64_t userId) {
  return ReadCollected(*db_, ctx, userId, kCourseReads, {}, CourseItem);
}

Status UserRepository::DeleteCollection(const Context& ctx, int64_t userId, std::string_view resourceType,
                                        int64_t resourceId) {
  // The counter follows the rows: lowered once, only for a row that really went, and in the same
  // transaction as the delete. A failed counter update is otherwise ignored.
  std::string_view uncount;
  // Any other type leaves uncount empty, and it is passed on to DeleteCounted as it stands.
  if (resourceType == "tool") uncount = kUncountToolCollection;
  if (resourceType == "project") uncount = kUncountProjectCollection;
  if (resourceType == "course") uncount = kUncountCourseCollection;
  auto removed = engagement::DeleteCounted(*db_, ctx, kDeleteCollection, db::MakeParams(userId, resourceType, resourceId),
                                           uncount, db::MakeParams(resourceId), false);
  // The error carries a cause, and the cause is what gets wrapped and returned.
  if (!removed) return Fail(removed.error().cause.Wrap("failed to delete collection: "));
  return {};
}

}  // namespace repository
