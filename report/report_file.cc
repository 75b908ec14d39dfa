// report/report_file.cc - the report files: where they live, how they are opened and written.
#include "report/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/ascii.h"

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(pos, end - pos);
    pos = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        // Above the start of a relative path there is nothing to cancel.
        kept.push_back(element);
      }
      continue;
    }
    kept.push_back(element);
  }
  if (kept.empty()) return rooted ? std::string("/") : std::string(".");
  std::string out;
  for (const std::string_view element : kept) {
    if (rooted || !out.empty()) out += '/';
    out += element;
  }
  return out;
}

std::string ReportFilePath(std::string_view output_dir, std::string_view file_name) {
  if (output_dir.empty()) return std::string(file_name);
  std::string joined(output_dir);
  joined += '/';
  joined += file_name;
  return CleanPath(joined);
}

Error FileError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  // "Input/output error" turns lower case, an abbreviation such as "EOF" would not.
  if (reason.size() >= 2 && reason[1] >= 'a' && reason[1] <= 'z') reason[0] = AsciiLower(reason[0]);
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += reason;
  return Error{std::move(message)};
}

namespace {

// Why a path is no place for a report, or "" when it may be one. A FIFO would make the
// run its own only reader: a block larger than the pipe buffer blocks for ever, a
// smaller one vanishes at exit. A socket cannot be opened at all, and the system's "no
// such device or address" would send the reader looking for hardware. Regular files and
// devices such as /dev/null are report paths; a directory fails the open by itself.
std::string_view RefusalReason(mode_t mode) {
  if (S_ISFIFO(mode)) return "is a named pipe";
  if (S_ISSOCK(mode)) return "is a socket";
  return {};
}

}  // namespace

Result<ReportFile> ReportFile::Open(std::string path) {
  // Looked at by name first: opening a FIFO would release whoever waits in an open at
  // its other end, only to leave them at end of file. The check that counts is the one
  // on the descriptor below, which no rename in between can change. The open itself is
  // non-blocking, so that neither a FIFO nor a device waiting for a line blocks it, and
  // does not truncate: what is refused must be left as it was.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (const std::string_view refused = RefusalReason(st.st_mode); !refused.empty()) {
      return Error{"open " + path + ": " + std::string(refused)};
    }
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileError("open", path, errno);
  ReportFile file(fd, std::move(path));

  if (::fstat(fd, &st) != 0) return FileError("open", file.path_, errno);
  if (const std::string_view refused = RefusalReason(st.st_mode); !refused.empty()) {
    return Error{"open " + file.path_ + ": " + std::string(refused)};
  }
  // Writes block as usual from here on: a terminal or a slow device must not fail
  // a block with EAGAIN.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return FileError("open", file.path_, errno);
  }
  if (S_ISREG(st.st_mode)) {
    int rc;
    do {
      rc = ::ftruncate(fd, 0);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return FileError("open", file.path_, errno);
  }
  return file;
}

ReportFile::ReportFile(ReportFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), write_(other.write_) {}

ReportFile& ReportFile::operator=(ReportFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    write_ = other.write_;
  }
  return *this;
}

ReportFile::~ReportFile() { Close(); }

std::optional<Error> ReportFile::Write(std::string_view data, size_t* accepted) {
  const WriteFunction write_fn = write_ != nullptr ? write_ : &::write;
  size_t done = 0;
  if (accepted == nullptr) accepted = &done;
  *accepted = 0;
  while (!data.empty()) {
    const ssize_t n = write_fn(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError("write", path_, errno);
    }
    if (n == 0) {
      // Nothing stored and no error: retrying could spin for ever.
      return Error{"write " + path_ + ": unexpected EOF"};
    }
    data.remove_prefix(static_cast<size_t>(n));
    *accepted += static_cast<size_t>(n);
  }
  return std::nullopt;
}

void ReportFile::Close() {
  if (fd_ < 0) return;
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  (void)::close(fd_);
  fd_ = -1;
}
