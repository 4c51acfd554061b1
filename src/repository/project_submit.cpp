#include "repository/project_repository.h"
#include "repository/submission_record.h"

namespace repository {

namespace {

constexpr std::string_view kInsertProject =
    "INSERT INTO projects (resource_type, name, description, detail, github_url, category, cover, status, "
    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', NOW(), NOW())";
constexpr std::string_view kInsertProjectTech = "INSERT INTO project_tech_stack (project_id, tech) VALUES (?, ?)";
constexpr std::string_view kInsertProjectImage =
    "INSERT INTO project_images (project_id, image_url, sort_order) VALUES (?, ?, ?)";
constexpr std::string_view kInsertProjectAuthor =
    "INSERT INTO project_authors (project_id, user_id) VALUES (?, ?) ON DUPLICATE KEY UPDATE project_id=project_id";
constexpr std::string_view kCountProjectAuthor =
    "SELECT COUNT(*) FROM project_authors WHERE project_id = ? AND user_id = ?";
constexpr std::string_view kUpdateProject =
    "UPDATE projects SET name = ?, description = ?, detail = ?, github_url = ?, category = ?, updated_at = NOW() "
    "WHERE project_id = ?";
constexpr std::string_view kDeleteProjectTech = "DELETE FROM project_tech_stack WHERE project_id = ?";
constexpr std::string_view kDeleteProjectImages = "DELETE FROM project_images WHERE project_id = ?";

// Technologies and pictures the database refuses are left out; the project itself still counts.
template <typename Id>
void InsertTechs(db::Executor& tx, const Context& ctx, const Id& projectID, const std::vector<std::string>& techs) {
  for (const auto& tech : techs) (void)tx.Exec(ctx, kInsertProjectTech, projectID, tech);
}

template <typename Id>
void InsertImages(db::Executor& tx, const Context& ctx, const Id& projectID, const std::vector<std::string>& images) {
  for (size_t i = 0; i < images.size(); ++i) {
    (void)tx.Exec(ctx, kInsertProjectImage, projectID, images[i], static_cast<int64_t>(i));
  }
}

}  // namespace

Result<model::SubmissionAnswer> ProjectRepository::Create(const Context& ctx, int64_t userID,
                                                          const model::ProjectRecord& project) {
  // A conflict (a deadlock, or another node's write certified first) rolled the transaction back
  // whole: it runs again from the start.
  return db::RetryConflicts([&]() -> Result<model::SubmissionAnswer> {
    auto tx = db_->Begin(ctx);
    if (!tx) return Fail(tx.error().Wrap("failed to begin transaction: "));

    auto inserted = (*tx)->Exec(ctx, kInsertProject, "project", project.name, project.description, project.detail,
                                project.github, project.category, "");
    if (!inserted) return Fail(inserted.error().Wrap("failed to insert project: "));
    if (inserted->lastInsertId == 0) return Fail("failed to get project ID: no id was generated");
    auto projectID = static_cast<int64_t>(inserted->lastInsertId);

    InsertTechs(**tx, ctx, projectID, project.techStack);
    InsertImages(**tx, ctx, projectID, project.images);
    (void)(*tx)->Exec(ctx, kInsertProjectAuthor, projectID, userID);

    return db::CommitSubmission(*db_, ctx, std::move(*tx), userID,
                                {.id = projectID, .resourceType = "resource", .key = "resource", .value = project.github});
  });
}

Result<std::optional<model::ProjectDetail>> ProjectRepository::Update(const Context& ctx, int64_t userID,
                                                                     const std::string& projectID,
                                                                     const model::ProjectRecord& project) {
  auto authored = db_->QueryInt(ctx, kCountProjectAuthor, projectID, userID);
  if (!authored || *authored == 0) return Fail("unauthorized: user is not the author of this project");

  // A conflict (a deadlock, or another node's write certified first) rolled the transaction back
  // whole: it runs again from the start.
  auto written = db::RetryConflicts([&]() -> Status {
    auto tx = db_->Begin(ctx);
    if (!tx) return Fail(tx.error().Wrap("failed to begin transaction: "));

    auto updated = (*tx)->Exec(ctx, kUpdateProject, project.name, project.description, project.detail,
                               project.github, project.category, projectID);
    if (!updated) return Fail(updated.error().Wrap("failed to update project: "));

    // Both lists are replaced wholesale (an empty list clears its rows).
    (void)(*tx)->Exec(ctx, kDeleteProjectTech, projectID);
    InsertTechs(**tx, ctx, projectID, project.techStack);
    (void)(*tx)->Exec(ctx, kDeleteProjectImages, projectID);
    InsertImages(**tx, ctx, projectID, project.images);

    if (auto committed = (*tx)->Commit(); !committed) {
      return Fail(committed.error().Wrap("failed to commit transaction: "));
    }
    tx->reset();  // the detail is read on the pool after the commit
    return {};
  });
  if (!written) return Fail(written.error());

  // Only an approved project has a detail; any other answers null.
  auto detail = GetByID(ctx, projectID);
  if (!detail) return std::nullopt;
  return std::move(*detail);
}

}  // namespace repository
