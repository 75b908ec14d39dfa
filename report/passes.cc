// report/passes.cc - what a pass does once its records are fetched.
// Kept apart from the fetching entry points so that reporting links without the network.
#include "report/passes.h"

#include "base/quote.h"
#include "report/block_writer.h"
#include "report/blocks.h"
#include "report/print.h"

namespace {

struct PassTexts {
  std::string_view fetch_failure;  // label of the line after a failed fetch
  std::string_view header;
  std::string_view file_name;
  std::string_view open_failure;
  std::string_view write_failure;
};

constexpr PassTexts kReleasesTexts = {
    "解析发布版本时出错:",      "=== 发布版本信息 ===", "releases.atom", "创建或清空发布版本文件时出错: ",
    "写入发布版本文件时出错: ",
};

constexpr PassTexts kCommitsTexts = {
    "解析提交记录时出错:",      "=== 提交记录信息 ===", "commits.atom", "创建或清空提交记录文件时出错: ",
    "写入提交记录文件时出错: ",
};

void PrintLine(std::FILE* out, std::string_view a, std::string_view b = {}) {
  std::string line(a);
  line += b;
  line += '\n';
  Print(out, line);
}

PassOutcome Failed() { return PassOutcome{}; }

template <class Pending, class Record>
PassOutcome ReportRecords(const PassTexts& texts, Result<std::vector<Pending>>& fetched,
                          Record (*finish)(Pending&&), void (*append_block)(const Record&, std::string*),
                          std::string_view feed_address, int32_t count, std::string_view output_dir,
                          std::FILE* out) {
  if (!fetched.Ok()) {
    // The message on a line of its own first, then the pass's line that repeats it.
    PrintLine(out, fetched.error.message);
    std::string line(texts.fetch_failure);
    line += ' ';
    line += RedactPassword(feed_address);
    line += ' ';
    line += fetched.error.message;
    PrintLine(out, line);
    return Failed();
  }
  PrintLine(out, texts.header);

  Result<ReportFile> opened = ReportFile::Open(ReportFilePath(output_dir, texts.file_name));
  if (!opened.Ok()) {
    PrintLine(out, texts.open_failure, opened.error.message);
    return Failed();
  }
  ReportFile file = std::move(*opened);

  // Only the records reported are finished, here, one at a time: their texts are decoded
  // and resolved just before their block is made and let go right after it, so finished
  // texts never pile up, and those of records past the count are never made at all.
  std::vector<Pending>& records = *fetched;
  BlockWriter writer(file, out, texts.write_failure, MayBatchWrites(out, file));
  for (int64_t i = 0; i < count && i < static_cast<int64_t>(records.size()); ++i) {
    const Record record = finish(std::move(records[static_cast<size_t>(i)]));
    if (!writer.Add([&](std::string* block) { append_block(record, block); })) return Failed();
  }
  if (!writer.Flush()) return Failed();
  return PassOutcome{std::move(file)};
}

}  // namespace

std::string CommitsFeedAddress(std::string_view feed_address) {
  static constexpr std::string_view kFrom = "releases.atom";
  static constexpr std::string_view kTo = "commits.atom";
  std::string out(feed_address);
  const size_t at = out.find(kFrom);
  if (at != std::string::npos) out.replace(at, kFrom.size(), kTo);
  return out;
}

std::string ReleasesReportPath(std::string_view output_dir) {
  return ReportFilePath(output_dir, kReleasesTexts.file_name);
}

std::string CommitsReportPath(std::string_view output_dir) {
  return ReportFilePath(output_dir, kCommitsTexts.file_name);
}

PassOutcome ReportReleases(Result<std::vector<PendingRelease>> fetched, std::string_view feed_address,
                           int32_t count, std::string_view output_dir, std::FILE* out) {
  return ReportRecords(kReleasesTexts, fetched, &FinishRelease, &AppendReleaseBlock, feed_address, count,
                       output_dir, out);
}

PassOutcome ReportCommits(Result<std::vector<PendingCommit>> fetched, std::string_view feed_address,
                          int32_t count, std::string_view output_dir, std::FILE* out) {
  return ReportRecords(kCommitsTexts, fetched, &FinishCommit, &AppendCommitBlock, feed_address, count,
                       output_dir, out);
}
