// Where the downloader puts a response body: it hands the body over in
// chunks, from WinINet's callback threads, one call at a time.

#ifndef DESKTOP_WINDOWS_INSTALLER_WININET_RESPONSE_WRITER_H_
#define DESKTOP_WINDOWS_INSTALLER_WININET_RESPONSE_WRITER_H_

#include <stddef.h>

#include <string>

#include "base/files/file_path.h"
#include "base/macros.h"
#include "base/win/scoped_handle.h"

namespace installer {

// Usable on its own: it takes every chunk and keeps nothing.
class ResponseWriter {
 public:
  ResponseWriter() {}
  virtual ~ResponseWriter() {}

  // False when the chunk could not be taken; the download then fails.
  [[nodiscard]] virtual bool Write(const char* data, size_t size);
  // The body is complete or abandoned.
  virtual void Close() {}
  // Forgets every byte written so far: the server sent the whole body again
  // (a 200 reply to a resumed request), so it must not follow what is there.
  [[nodiscard]] virtual bool Reset();

 private:
  DISALLOW_COPY_AND_ASSIGN(ResponseWriter);
};

class FileResponseWriter : public ResponseWriter {
 public:
  FileResponseWriter();
  ~FileResponseWriter() override;

  // Creates or truncates |path|, shared with nobody while open.
  [[nodiscard]] bool Open(const base::FilePath& path);

  // ResponseWriter:
  [[nodiscard]] bool Write(const char* data, size_t size) override;
  void Close() override;
  // Truncates the file to nothing; writing goes on from its start.
  [[nodiscard]] bool Reset() override;

 private:
  base::win::ScopedHandle file_;

  DISALLOW_COPY_AND_ASSIGN(FileResponseWriter);
};

class StringResponseWriter : public ResponseWriter {
 public:
  // |target| is emptied now and must outlive the writer.
  explicit StringResponseWriter(std::string* target);

  // ResponseWriter:
  [[nodiscard]] bool Write(const char* data, size_t size) override;
  // Empties the target.
  [[nodiscard]] bool Reset() override;

 private:
  std::string* const target_;

  DISALLOW_COPY_AND_ASSIGN(StringResponseWriter);
};

}  // namespace installer

#endif  // DESKTOP_WINDOWS_INSTALLER_WININET_RESPONSE_WRITER_H_
