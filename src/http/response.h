#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "http/request.h"

namespace http {

// What a pipeline step or handler answers. Files are not read into the body: the adapter streams
// the named range of the file itself.
class Response {
 public:
  int Status() const { return status_; }
  void SetStatus(int status) { status_ = status; }

  const Pairs& Headers() const { return headers_; }
  // For the adapter, which moves the headers into the answer it writes.
  Pairs& MutableHeaders() { return headers_; }
  // Replaces a header of the same name (case-insensitive).
  void SetHeader(std::string_view name, std::string value);
  std::string_view Header(std::string_view name) const;

  const std::string& Body() const { return body_; }
  std::string& MutableBody() { return body_; }
  void SetBody(std::string body) { body_ = std::move(body); }

  // A file opened by the step that checked it, closed with its last reference: the adapter
  // reads the very file that was checked, never one put at the same path since.
  class OpenFile {
   public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Fd() const { return fd_; }

   private:
    int fd_;
  };
  struct FileBody {
    std::shared_ptr<const OpenFile> file;
    uint64_t offset = 0;
    uint64_t length = 0;
  };
  void SetFile(FileBody file) { file_ = std::move(file); hasFile_ = true; }
  bool HasFile() const { return hasFile_; }
  const FileBody& File() const { return file_; }

  // True once a step has answered; later steps do not run.
  bool Written() const { return written_; }
  void MarkWritten() { written_ = true; }

 private:
  int status_ = 200;
  Pairs headers_;
  std::string body_;
  FileBody file_;
  bool hasFile_ = false;
  bool written_ = false;
};

}  // namespace http
