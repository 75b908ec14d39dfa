// report/report_file.h - the report files: where they live, how they are opened and written.
// A ReportFile owns one descriptor and closes it exactly once (Close or destruction).
// Errors read "open PATH: reason" or "write PATH: reason", reason as the system words it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

/// The output directory joined with the file name and cleaned as text; an empty
/// directory gives the bare file name.
std::string ReportFilePath(std::string_view output_dir, std::string_view file_name);

/// Lexical cleaning: repeated slashes, "." elements and "x/.." pairs removed.
std::string CleanPath(std::string_view path);

/// "OP PATH: reason", the reason being strerror's text with a lower-case start.
Error FileError(std::string_view op, std::string_view path, int errnum);

/// The system call a ReportFile writes with; replaceable so tests can script it.
using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);

class ReportFile {
 public:
  /// Creates (mode 0666 less the umask) or empties `path` for reading and writing; refuses,
  /// without blocking or truncating, a path that is neither a regular file nor a device.
  [[nodiscard]] static Result<ReportFile> Open(std::string path);

  ReportFile(ReportFile&& other) noexcept;
  ReportFile& operator=(ReportFile&& other) noexcept;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();

  /// Writes all of `data`, resuming after partial and interrupted writes; on
  /// failure the file may hold a prefix of `data`, whose length goes to `*accepted`.
  [[nodiscard]] std::optional<Error> Write(std::string_view data, size_t* accepted = nullptr);

  /// Closes the descriptor if still open; the result of closing is ignored.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  /// Tests only: the write call used from now on (nullptr restores write(2)).
  void SetWriteFunctionForTest(WriteFunction fn) { write_ = fn; }

 private:
  ReportFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
  WriteFunction write_ = nullptr;
};
