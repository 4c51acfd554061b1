#pragma once

#include "http/json.h"
#include "model/dashboard.h"

// The dashboard's answers as clients see them.
// In the records' namespace, where the JSON library looks for to_json.
namespace model {

void to_json(http::Json& out, const CollectedTool& tool);
void to_json(http::Json& out, const CollectedProject& project);
void to_json(http::Json& out, const CollectedCourse& course);
void to_json(http::Json& out, const Submission& submission);
void to_json(http::Json& out, const CourseSubmission& course);
// {"message": "success", "tools": ..., "teaches": courses, "resources": projects}
void to_json(http::Json& out, const CollectionsView& view);
void to_json(http::Json& out, const SubmissionsView& view);
// {"message": "success", "manipulate": {...}}
void to_json(http::Json& out, const StatusChange& change);

}  // namespace model
