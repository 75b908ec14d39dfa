// report/block_writer.h - how a pass's blocks reach standard output and its report file.
// Block by block, each printed and then written; or, where nothing could tell the two apart,
// gathered into batches that are written first and then printed, the failed block included.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_file.h"

/// The size a batch of blocks may reach before it is written.
inline constexpr size_t kBatchBytes = size_t{256} << 10;

/// Whether blocks may go to `file` in batches: only when `out` is a regular file or a device
/// that is not a terminal (no SIGPIPE at a print, nobody watching), `out` is not `file`
/// itself, and no file size limit could end the process at a write (SIGXFSZ).
bool MayBatchWrites(std::FILE* out, const ReportFile& file);

class BlockWriter {
 public:
  /// `write_failure` is the pass's label for a failed write; `batch` as MayBatchWrites says.
  BlockWriter(ReportFile& file, std::FILE* out, std::string_view write_failure, bool batch)
      : file_(file), out_(out), write_failure_(write_failure), batch_(batch) {}

  /// Takes the next block, which `append_block(std::string*)` appends to the string it is
  /// given: in batches that is the batch itself, so a block is never copied into it.
  /// False once a write has failed: the blocks up to and including the one it failed in are
  /// printed, then the failure line, and the file is closed.
  template <class AppendBlock>
  bool Add(AppendBlock&& append_block) {
    if (!batch_) {
      std::string block;
      append_block(&block);
      return Send(block, {});
    }
    append_block(&pending_);
    ends_.push_back(pending_.size());
    return pending_.size() < kBatchBytes || Flush();
  }

  /// Add for a block already at hand.
  bool AddText(std::string_view block) {
    return Add([block](std::string* out) { out->append(block); });
  }

  /// Writes and prints what is still gathered; false as for Add.
  bool Flush();

 private:
  bool Send(std::string_view blocks, const std::vector<size_t>& ends);

  ReportFile& file_;
  std::FILE* out_;
  std::string_view write_failure_;
  bool batch_;
  std::string pending_;
  std::vector<size_t> ends_;  // where each gathered block ends in pending_
};
