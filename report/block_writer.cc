// report/block_writer.cc - a pass's blocks, printed and written one at a time or in batches.
#include "report/block_writer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <utility>

#include "report/print.h"

bool MayBatchWrites(std::FILE* out, const ReportFile& file) {
  // A pipe or a socket can end the process at a print (SIGPIPE), and a terminal is watched:
  // either way a block could be in the file before it was shown.
  const int out_fd = fileno(out);
  struct stat out_st;
  if (out_fd < 0 || fstat(out_fd, &out_st) != 0) return false;
  if (!S_ISREG(out_st.st_mode) && !S_ISCHR(out_st.st_mode)) return false;
  if (isatty(out_fd) == 1) return false;
  // One file on both ends would interleave differently.
  struct stat file_st;
  if (fstat(file.fd(), &file_st) != 0) return false;
  if (out_st.st_dev == file_st.st_dev && out_st.st_ino == file_st.st_ino) return false;
  // A file size limit ends the process at the write that crosses it, unless SIGXFSZ is
  // ignored and that write fails as any other does.
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY) {
    struct sigaction action;
    if (sigaction(SIGXFSZ, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) return false;
  }
  return true;
}

bool BlockWriter::Flush() {
  if (pending_.empty()) return true;
  const bool ok = Send(pending_, ends_);
  // The room a very large block needed goes with it; a batch's own room is kept.
  if (pending_.capacity() > 2 * kBatchBytes) {
    std::string().swap(pending_);
  } else {
    pending_.clear();
  }
  ends_.clear();
  return ok;
}

bool BlockWriter::Send(std::string_view blocks, const std::vector<size_t>& ends) {
  if (!batch_) Print(out_, blocks);
  size_t accepted = 0;
  const std::optional<Error> err = file_.Write(blocks, &accepted);
  if (batch_) {
    // Block by block, the block a write failed in would have been printed before it.
    const size_t shown = err ? *std::upper_bound(ends.begin(), ends.end(), accepted) : blocks.size();
    Print(out_, blocks.substr(0, shown));
  }
  if (!err) return true;
  std::string line(write_failure_);
  line += err->message;
  line += '\n';
  Print(out_, line);
  file_.Close();
  return false;
}
