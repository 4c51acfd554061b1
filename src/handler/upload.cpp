/*
 * Stores uploaded images and processes image URLs through a shared ImageStore. An upload must
 * arrive as a multipart file named "image". It is checked for size and then for extension by its
 * file name, then written with kUploadedFileMode after the upload directory is ensured. Both
 * routes answer a JSON object whose only key is url. Client errors are InvalidInput, and storage
 * failures are plain errors.
 */
#include "handler/upload.h"

#include "http/binder.h"
#include "http/response_helpers.h"
#include "util/image.h"

namespace handler {

namespace {

// url is required, so an empty string fails binding just like a missing key.
const http::RecordSpec kProcessImageRequest{
    .name = "ProcessImageRequest",
    .fields = {{.field = "URL", .key = "url", .type = http::FieldType::Text, .required = true}},
};

}  // namespace

void UploadHandler::UploadImage(http::Request& req, http::Response& res) {
  auto form = http::ParseForm(req);
  // A body that fails to parse is treated the same as a form with no "image" file.
  const http::FormFile* file = form ? form->FirstFile("image") : nullptr;
  if (file == nullptr) return http::Failure(res, {ErrorKind::InvalidInput, "请选择图片文件"});
  // Size is checked before the extension, against the number of bytes received.
  if (file->data.size() > utils::kMaxImageBytes) return http::Failure(res, {ErrorKind::InvalidInput, "图片大小不能超过5MB"});
  // Only the name is checked; the stored name keeps its letter case.
  if (!utils::IsAllowedImageExtension(utils::FileExtension(file->filename))) {
    return http::Failure(res, {ErrorKind::InvalidInput, "不支持的图片格式，仅支持 JPG、PNG、GIF、WebP"});
  }
  // The directory is ensured on each upload, before anything is written.
  if (!images_->EnsureUploadDir()) return http::Failure(res, Error("创建上传目录失败"));
  // StoreImage returns the URL of the stored file, or nothing when writing fails.
  auto url = images_->StoreImage(file->data, file->filename, utils::kUploadedFileMode);
  if (!url) return http::Failure(res, Error("保存文件失败"));
  http::Json body;
  body["url"] = *url;
  http::Success(res, body);
}

void UploadHandler::ProcessImageURL(http::Request& req, http::Response& res) {
  // Always JSON, whatever the Content-Type says.
  auto bound = http::BindJson(req, kProcessImageRequest);
  if (!bound) return http::Failure(res, {ErrorKind::InvalidInput, "请提供图片URL"});
  // A data URL, remote address or stored path is handled by the image store.
  auto url = images_->ProcessImageURL(bound->Text("url"));
  // The store's error text is kept, with a fixed prefix in front of it.
  if (!url) return http::Failure(res, url.error().Wrap("处理图片失败: "));
  http::Json body;
  body["url"] = *url;
  http::Success(res, body);
}

}  // namespace handler
