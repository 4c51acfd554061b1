/*
 * Describes each submission body three ways that must agree: a struct, an http::RecordSpec listing
 * each field's key, type and whether it is required, and a From function that reads the bound
 * values by those same keys. Each From fills its struct by aggregate initialization, so its
 * arguments follow the struct's member order, and every key it reads must be a key of the spec.
 * HasSafeLinks then checks, with IsSafeLink, the addresses that each request would store.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/binder.h"
#include "model/safe_link.h"

// The bodies of the submission routes. Each key serves as JSON key and as form field name.
namespace model {

struct ToolSubmitRequest {
  std::string Name;
  std::string Link;
  std::string Description;
  std::string DescriptionDetail;
  std::string Category;
  std::vector<std::string> Tags;
  // Image references, which may include data:image URLs, as HasSafeLinks allows.
  std::vector<std::string> Images;
  std::string ToolType;
};

// "catagory" is the key clients send for the category. Images and the type may be left out; every
// other field is required.
inline const http::RecordSpec kToolSubmitRequest{
    "ToolSubmitRequest",
    {
        {.field = "Name", .key = "name", .required = true},
        {.field = "Link", .key = "link", .required = true},
        {.field = "Description", .key = "description", .required = true},
        {.field = "DescriptionDetail", .key = "description_detail", .required = true},
        {.field = "Category", .key = "catagory", .required = true},
        {.field = "Tags", .key = "tags", .type = http::FieldType::TextList, .required = true},
        {.field = "Images", .key = "images", .type = http::FieldType::TextList},
        {.field = "ToolType", .key = "type"},
    }};

inline ToolSubmitRequest ToolSubmitRequestFrom(const http::Bound& b) {
  // Positional: the eight values go to Name through ToolType in order, so reordering members or
  // arguments moves values between same-typed fields without a compile error.
  return {b.Text("name"),     b.Text("link"),    b.Text("description"), b.Text("description_detail"),
          b.Text("catagory"), b.List("tags"),    b.List("images"),      b.Text("type")};
}

// Whether the link and images may be stored for browsers (a data-URL image is stored as a file).
inline bool HasSafeLinks(const ToolSubmitRequest& r) {
  // An empty link has no scheme and passes; a request without images also passes, since all_of
  // holds on an empty list.
  return IsSafeLink(r.Link, LinkUse::Link) && AreSafeLinks(r.Images, LinkUse::Image);
}

struct ProjectUploadRequest {
  std::string Name;
  std::string Description;
  std::string Detail;
  std::string Github;
  std::vector<std::string> TechStack;
  std::string Category;
  std::vector<std::string> Images;
};

// Only github and images may be left out.
inline const http::RecordSpec kProjectUploadRequest{
    "ProjectUploadRequest",
    {
        {.field = "Name", .key = "name", .required = true},
        {.field = "Description", .key = "description", .required = true},
        {.field = "Detail", .key = "detail", .required = true},
        {.field = "Github", .key = "github"},
        {.field = "TechStack", .key = "techStack", .type = http::FieldType::TextList, .required = true},
        {.field = "Category", .key = "catagory", .required = true},
        {.field = "Images", .key = "images", .type = http::FieldType::TextList},
    }};

inline ProjectUploadRequest ProjectUploadRequestFrom(const http::Bound& b) {
  return {b.Text("name"),        b.Text("description"), b.Text("detail"), b.Text("github"),
          b.List("techStack"),   b.Text("catagory"),    b.List("images")};
}

inline bool HasSafeLinks(const ProjectUploadRequest& r) {
  // An empty github passes, as text without a scheme.
  return IsSafeLink(r.Github, LinkUse::Link) && AreSafeLinks(r.Images, LinkUse::Image);
}

struct CourseSubmitRequest {
  std::string Name;
  std::string Semester;
  int64_t Credit = 0;
  std::vector<std::string> Teacher;
  std::vector<std::string> Category;
  std::string Cover;
  std::vector<std::string> Resources;
};

// Only the name is required; credit is declared as an integer field.
inline const http::RecordSpec kCourseSubmitRequest{
    "CourseSubmitRequest",
    {
        {.field = "Name", .key = "name", .required = true},
        {.field = "Semester", .key = "semester"},
        {.field = "Credit", .key = "credit", .type = http::FieldType::Int},
        {.field = "Teacher", .key = "teacher", .type = http::FieldType::TextList},
        {.field = "Category", .key = "category", .type = http::FieldType::TextList},
        {.field = "Cover", .key = "cover"},
        {.field = "Resources", .key = "resources", .type = http::FieldType::TextList},
    }};

inline CourseSubmitRequest CourseSubmitRequestFrom(const http::Bound& b) {
  return {b.Text("name"),      b.Text("semester"), b.Int("credit"),    b.List("teacher"),
          b.List("category"),  b.Text("cover"),    b.List("resources")};
}

// "resources" is not stored, so only the cover is handed back to browsers.
inline bool HasSafeLinks(const CourseSubmitRequest& r) { return IsSafeLink(r.Cover, LinkUse::Image); }

// "file" carries the address of a file stored before, never file content.
struct CourseUploadRequest {
  std::string File;
  std::string Resource;
  std::string Description;
  std::vector<std::string> Tags;
};

// Neither file nor resource is required, so a body may carry only a description.
inline const http::RecordSpec kCourseUploadRequest{
    "CourseUploadRequest",
    {
        {.field = "File", .key = "file"},
        {.field = "Resource", .key = "resource"},
        {.field = "Description", .key = "description", .required = true},
        {.field = "Tags", .key = "tags", .type = http::FieldType::TextList},
    }};

inline CourseUploadRequest CourseUploadRequestFrom(const http::Bound& b) {
  return {b.Text("file"), b.Text("resource"), b.Text("description"), b.List("tags")};
}

inline bool HasSafeLinks(const CourseUploadRequest& r) {
  // Both are checked as links, so a data: URL is refused for either, even an image one; the tags
  // are not checked.
  return IsSafeLink(r.File, LinkUse::Link) && IsSafeLink(r.Resource, LinkUse::Link);
}

}  // namespace model
