#include <initializer_list>

#include <fmt/format.h>

#include "db/id_batch.h"
#include "repository/engagement.h"
#include "repository/trace_text.h"
#include "repository/user_repository.h"
#include "util/log.h"

namespace repository {

namespace {

constexpr std::string_view kSelectCollections =
    "SELECT c.resource_id, c.created_at FROM collections c "
    "WHERE c.user_id = ? AND c.resource_type = ? ORDER BY c.created_at DESC";

constexpr std::string_view kSelectCollectedTools =
    "SELECT resource_id, resource_name, category, description, views, collections, loves "
    "FROM tools WHERE resource_id IN ({ids})";
constexpr std::string_view kSelectTagsOfCollectedTools =
    "SELECT tool_id, tag FROM tool_tags WHERE tool_id IN ({ids}) ORDER BY tool_id, id";
// Only the first picture of each tool leaves the server: they may be large data URLs.
constexpr std::string_view kSelectFirstImagesOfCollectedTools =
    "SELECT tool_id, image_url FROM (SELECT tool_id, image_url, "
    "ROW_NUMBER() OVER (PARTITION BY tool_id ORDER BY sort_order) AS pos "
    "FROM tool_images WHERE tool_id IN ({ids})) first_images WHERE pos = 1";

constexpr std::string_view kSelectCollectedProjects =
    "SELECT project_id, name, category, description, cover, views, loves, collections "
    "FROM projects WHERE project_id IN ({ids})";
constexpr std::string_view kSelectTechOfCollectedProjects =
    "SELECT project_id, tech FROM project_tech_stack WHERE project_id IN ({ids}) ORDER BY project_id, id";

constexpr std::string_view kSelectCollectedCourses =
    "SELECT course_id, name, semester, description, cover, views, loves, collections "
    "FROM courses WHERE course_id IN ({ids})";
constexpr std::string_view kSelectTeachersOfCollectedCourses =
    "SELECT course_id, teacher_name FROM course_teachers WHERE course_id IN ({ids})";

constexpr std::string_view kDeleteCollection =
    "DELETE FROM collections WHERE user_id = ? AND resource_type = ? AND resource_id = ?";
constexpr std::string_view kUncountToolCollection =
    "UPDATE tools SET collections = GREATEST(collections - 1, 0) WHERE resource_id = ?";
constexpr std::string_view kUncountProjectCollection =
    "UPDATE projects SET collections = GREATEST(collections - 1, 0) WHERE project_id = ?";
constexpr std::string_view kUncountCourseCollection =
    "UPDATE courses SET collections = GREATEST(collections - 1, 0) WHERE course_id = ?";

struct Collected {
  int64_t id = 0;
  DateTime createdAt;
};

// How one kind reads its resources and its one-element list, and names itself in the traces.
struct KindReads {
  std::string_view kind;
  std::string_view resources;
  std::string_view firstOfList;
  std::string_view listFailure;  // "[DEBUG] Failed to query ... for tool_id=%d: %v"
  std::string_view listTrace;    // "[DEBUG] Tool ID=%d, tags=%v"
  std::string_view itemTrace;    // "[DEBUG] Tool item: %+v"
};

constexpr KindReads kToolReads{"tool", kSelectCollectedTools, kSelectTagsOfCollectedTools,
                               "[DEBUG] Failed to query tool tags for tool_id={}: {}",
                               "[DEBUG] Tool ID={}, tags={}", "[DEBUG] Tool item: {}"};
constexpr KindReads kProjectReads{"project", kSelectCollectedProjects, kSelectTechOfCollectedProjects,
                                  "[DEBUG] Failed to query project tech stack for project_id={}: {}",
                                  "[DEBUG] Project ID={}, techStack={}", "[DEBUG] Project item: {}"};
constexpr KindReads kCourseReads{"course", kSelectCollectedCourses, kSelectTeachersOfCollectedCourses,
                                 "[DEBUG] Failed to query course teachers for course_id={}: {}",
                                 "[DEBUG] Course ID={}, teachers={}", "[DEBUG] Course item: {}"};

void Put(http::Json& item, std::initializer_list<const char*> keys, const http::Json& value) {
  for (const char* key : keys) item[key] = value;
}

// Reads of a resource that is gone (or failed) leave empty texts and zero counters.
std::string TextAt(const db::Row* row, size_t i) { return row != nullptr ? row->TextOr(i) : std::string(); }
int64_t IntAt(const db::Row* row, size_t i) { return row != nullptr ? row->IntOr(i) : 0; }

http::Json ToolItem(const Collected& entry, const db::Row* tool, const std::vector<std::string>& tags,
                    const std::vector<std::string>& image) {
  http::Json item = http::Json::object();
  item["resourceId"] = entry.id;
  item["resourceType"] = "tool";
  Put(item, {"resourceName", "name"}, TextAt(tool, 1));
  Put(item, {"introduce", "description"}, TextAt(tool, 3));
  Put(item, {"catagory", "category"}, TextAt(tool, 2));
  item["tags"] = tags;
  item["image"] = image;
  item["views"] = IntAt(tool, 4);
  item["collections"] = IntAt(tool, 5);
  item["loves"] = IntAt(tool, 6);
  item["created_at"] = FormatSpace(entry.createdAt);
  return item;
}

http::Json ProjectItem(const Collected& entry, const db::Row* project, const std::vector<std::string>& tech) {
  std::string cover = TextAt(project, 4);
  http::Json item = http::Json::object();
  item["resourceId"] = entry.id;
  item["resourceType"] = "project";
  Put(item, {"resourceName", "name", "projectName"}, TextAt(project, 1));
  Put(item, {"introduce", "description"}, TextAt(project, 3));
  Put(item, {"catagory", "category"}, TextAt(project, 2));
  Put(item, {"techStack", "technologies"}, tech);
  Put(item, {"coverImage", "cover"}, cover);
  item["image"] = cover.empty() ? http::Json::array() : http::Json::array({cover});
  item["views"] = IntAt(project, 5);
  item["loves"] = IntAt(project, 6);
  item["collections"] = IntAt(project, 7);
  item["created_at"] = FormatSpace(entry.createdAt);
  return item;
}

http::Json CourseItem(const Collected& entry, const db::Row* course, const std::vector<std::string>& teachers) {
  http::Json item = http::Json::object();
  item["resourceId"] = entry.id;
  item["resourceType"] = "course";
  Put(item, {"resourceName", "name", "courseName"}, TextAt(course, 1));
  Put(item, {"introduce", "description"}, TextAt(course, 3));
  item["semester"] = TextAt(course, 2);
  item["cover"] = TextAt(course, 4);
  item["teacher"] = teachers;
  item["views"] = IntAt(course, 5);
  item["loves"] = IntAt(course, 6);
  item["collections"] = IntAt(course, 7);
  item["created_at"] = FormatSpace(entry.createdAt);
  return item;
}

const KindReads* ReadsOf(std::string_view kind) {
  if (kind == "tool") return &kToolReads;
  if (kind == "project") return &kProjectReads;
  if (kind == "course") return &kCourseReads;
  return nullptr;
}

}  // namespace

Result<std::vector<http::Json>> UserRepository::GetCollections(const Context& ctx, int64_t userId,
                                                               std::string_view resourceType) {
  const KindReads* reads = ReadsOf(resourceType);
  if (reads == nullptr) return std::vector<http::Json>{};

  auto rows = db_->Query(ctx, kSelectCollections, userId, resourceType);
  if (!rows) return Fail(rows.error().Wrap("failed to query collections: "));

  std::vector<Collected> entries;
  std::vector<int64_t> ids;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    auto createdAt = id ? row.Time(1) : Result<DateTime>(Fail(id.error()));
    if (!createdAt) {
      logx::Stdout(fmt::format("[DEBUG] Failed to scan collection row: {}", createdAt.error().Text()));
      continue;
    }
    entries.push_back({*id, *createdAt});
    ids.push_back(*id);
  }

  // One read per kind of follow-up for the whole list; a failed resource read leaves the
  // fields empty, a failed list read leaves every list empty (and says so per item).
  auto resourceRows = db::batch::QueryByIds(*db_, ctx, reads->resources, ids);
  db::Rows noRows;
  auto byId = db::batch::IndexRows(resourceRows ? *resourceRows : noRows);
  auto listRows = db::batch::QueryByIds(*db_, ctx, reads->firstOfList, ids);
  db::batch::TextsById lists = listRows ? db::batch::FirstTexts(*listRows) : db::batch::TextsById{};
  db::batch::TextsById images;
  if (reads == &kToolReads) {
    auto imageRows = db::batch::QueryByIds(*db_, ctx, kSelectFirstImagesOfCollectedTools, ids);
    if (imageRows) images = db::batch::FirstTexts(*imageRows);
  }

  static const std::vector<std::string> kNone;
  auto listOf = [](const db::batch::TextsById& lists, int64_t id) -> const std::vector<std::string>& {
    auto found = lists.find(id);
    return found == lists.end() ? kNone : found->second;
  };

  std::vector<http::Json> items;
  items.reserve(entries.size());
  for (const auto& entry : entries) {
    logx::Stdout(fmt::format("[DEBUG] Processing {} with ID={}, createdAt={}", reads->kind, entry.id,
                             trace::Time(entry.createdAt)));
    if (!listRows) {
      logx::Stdout(fmt::format(fmt::runtime(reads->listFailure), entry.id, listRows.error().Text()));
    }
    const auto& list = listOf(lists, entry.id);
    logx::Stdout(fmt::format(fmt::runtime(reads->listTrace), entry.id, trace::Value(list)));

    auto found = byId.find(entry.id);
    const db::Row* resource = found == byId.end() ? nullptr : found->second;
    http::Json item;
    if (reads == &kToolReads) {
      item = ToolItem(entry, resource, list, listOf(images, entry.id));
    } else if (reads == &kProjectReads) {
      item = ProjectItem(entry, resource, list);
    } else {
      item = CourseItem(entry, resource, list);
    }
    logx::Stdout(fmt::format(fmt::runtime(reads->itemTrace), trace::Value(item)));
    items.push_back(std::move(item));
  }
  return items;
}

Status UserRepository::DeleteCollection(const Context& ctx, int64_t userId, std::string_view resourceType,
                                        int64_t resourceId) {
  // The counter follows the rows: lowered once, only for a row that really went, and in the same
  // transaction as the delete. A failed counter update is otherwise ignored.
  std::string_view uncount;
  if (resourceType == "tool") uncount = kUncountToolCollection;
  if (resourceType == "project") uncount = kUncountProjectCollection;
  if (resourceType == "course") uncount = kUncountCourseCollection;
  auto removed = engagement::DeleteCounted(*db_, ctx, kDeleteCollection, db::MakeParams(userId, resourceType, resourceId),
                                           uncount, db::MakeParams(resourceId), false);
  if (!removed) return Fail(removed.error().cause.Wrap("failed to delete collection: "));
  return {};
}

}  // namespace repository
