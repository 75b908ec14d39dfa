// report/passes_test.cc - what a pass prints and writes once its records are fetched.
#include "report/passes.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "report/blocks.h"

namespace {

// Runs a pass from the point where its records are fetched, and checks what it prints and what it
// leaves on disk. The tests turn fixed records into pending ones, hand them to ReportReleases or
// ReportCommits with an in-memory stream and a temporary directory, then compare both outputs with
// blocks formatted from the same records. They therefore pin the number, order and destination of
// blocks, not their layout. The failure tests force a failed fetch, open or write and expect the
// messages on the stream and an outcome without a file.
TEST(CommitsFeedAddress, ReplacesTheFirstOccurrenceOnce) {
  struct Case {
    std::string_view in, want;
  };
  static constexpr Case kCases[] = {
      {"https://github.com/o/p/releases.atom", "https://github.com/o/p/commits.atom"},
      {"https://github.com/o/p/commits.atom", "https://github.com/o/p/commits.atom"},
      {"https://github.com/o/p", "https://github.com/o/p"},
      {"https://h/releases.atom/x/releases.atom", "https://h/commits.atom/x/releases.atom"},
      {"https://h/a?f=releases.atoms", "https://h/a?f=commits.atoms"},  // wherever it stands
      {"https://h/Releases.atom", "https://h/Releases.atom"},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, CommitsFeedAddress(c.in));
  }
}

// Sets only unix_seconds: Utc(19753, 309) is 19753 * 86400 + 309 = 1706659509, which is 00:05:09
// UTC on 31 January 2024.
Timestamp Utc(int64_t days_since_epoch, int64_t second_of_day) {
  Timestamp t;
  t.unix_seconds = days_since_epoch * 86400 + second_of_day;
  return t;
}

// Order matters: a pass reports from the front without sorting, and ReleaseBlocks(n) takes the
// first n. The contents cover markup, an empty text and a text of two lines.
const std::vector<Release> kReleases = {
    {"v3", "<p>three</p>", "https://h/o/p/releases/tag/v3", Utc(19753, 5 * 60 + 9)},
    {"v2", "", "https://h/o/p/releases/tag/v2", Utc(19752, 16 * 3600)},
    {"v1", "line one\nline two", "https://h/o/p/releases/tag/v1", Utc(19000, 0)},
};

const std::vector<Commit> kCommits = {
    {"Fix it", "https://h/o/p/commit/2", Utc(19753, 3600)},
    {"Start", "https://h/o/p/commit/1", Utc(19752, 0)},
};

// The records as retrieval hands them to a pass, their texts final already.
std::vector<PendingRelease> Pending(const std::vector<Release>& releases) {
  // Built afresh for each call, because a pass moves every record it reports into its finish
  // function; a list used once could not serve a second call.
  std::vector<PendingRelease> out;
  for (const Release& r : releases)
    out.push_back({EntryText(r.Tag), EntryText(r.Content), EntryText(r.URL), r.Date});
  return out;
}

std::vector<PendingCommit> Pending(const std::vector<Commit>& commits) {
  std::vector<PendingCommit> out;
  for (const Commit& c : commits) out.push_back({EntryText(c.Title), EntryText(c.URL), c.Date});
  return out;
}

// The text expected both on the stream, after the header, and in the file. The index is unchecked,
// so n must not exceed the size of kReleases; 0 gives an empty string.
std::string ReleaseBlocks(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += FormatReleaseBlock(kReleases[i]);
  return out;
}

std::string CommitBlocks(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += FormatCommitBlock(kCommits[i]);
  return out;
}

// Collects what a pass prints; the stream stays valid until the next Take().
class Captured {
 public:
  Captured() : file_(open_memstream(&buf_, &size_)) {}
  // The stream is closed first because closing still flushes into the buffer and may move it; only
  // then does the buffer belong to the caller to free.
  ~Captured() {
    std::fclose(file_);
    std::free(buf_);
  }
  std::FILE* file() { return file_; }
  // buf_ and size_ are up to date only after a flush, hence the one before the copy. Rewinding and
  // flushing again brings size_ back to 0, so if one case prints 40 bytes and the next 10, the
  // second Take returns 10 bytes without the old tail.
  std::string Take() {
    std::fflush(file_);
    std::string out(buf_, size_);
    std::rewind(file_);
    std::fflush(file_);
    return out;
  }

 private:
  // buf_ and size_ must stay declared before file_: members are initialised in this order, and
  // their initialisers would otherwise run after open_memstream had received their addresses.
  char* buf_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

class PassTest : public testing::Test {
 protected:
  std::string Slurp(const std::string& path) { return ReadFile(path); }

  TempDir temp_;
  // Initialised from temp_, so it has to be declared after it.
  const std::string dir_ = temp_.path();
  Captured out_;
};

constexpr std::string_view kReleasesHeader = "=== 发布版本信息 ===\n";
constexpr std::string_view kCommitsHeader = "=== 提交记录信息 ===\n";

TEST_F(PassTest, ReleasesCounts) {
  struct Case {
    int32_t n;
    size_t blocks;
  };
  // Blocks are the smaller of n and 3, and none for n <= 0. The extremes are the limits of
  // int32_t; the lowest is written as a subtraction because 2147483648 does not fit in an int.
  static constexpr Case kCases[] = {
      {1, 1}, {2, 2}, {3, 3}, {4, 3}, {2147483647, 3}, {0, 0}, {-3, 0}, {-2147483647 - 1, 0},
  };
  const std::string path = dir_ + "/releases.atom";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    // Old content shows that opening empties the file, even for counts of 0 or less, where no
    // block is written afterwards.
    std::ofstream(path) << "previous run\n";
    PassOutcome got =
        ReportReleases(Pending(kReleases), "https://h/o/p/releases.atom", c.n, dir_, out_.file());
    ASSERT_TRUE(got.Ok());
    EXPECT_EQ(path, got.file->path());
    EXPECT_TRUE(got.file->IsOpen());
    got.file->Close();
    EXPECT_EQ(std::string(kReleasesHeader) + ReleaseBlocks(c.blocks), out_.Take());
    EXPECT_EQ(ReleaseBlocks(c.blocks), Slurp(path));
  }
}

// No records is a success, not a failure: the header is printed and the file is opened, and so
// truncated, before the loop finds nothing to report.
TEST_F(PassTest, EmptyListStillEmptiesTheFile) {
  const std::string path = dir_ + "/commits.atom";
  std::ofstream(path) << "previous run\n";
  PassOutcome got =
      ReportCommits(std::vector<PendingCommit>{}, "https://h/o/p/commits.atom", 5, dir_, out_.file());
  ASSERT_TRUE(got.Ok());
  EXPECT_EQ(kCommitsHeader, out_.Take());
  EXPECT_EQ(0u, std::filesystem::file_size(path));
}

// The count of 5 is cut to the two records present. The directory joins to dir_/.//commits.atom,
// and CleanPath drops the "." and the empty element, giving dir_/commits.atom.
TEST_F(PassTest, CommitsWriteTheirBlocks) {
  PassOutcome got =
      ReportCommits(Pending(kCommits), "https://h/o/p/releases.atom", 5, dir_ + "/./", out_.file());
  ASSERT_TRUE(got.Ok());
  EXPECT_EQ(dir_ + "/commits.atom", got.file->path());
  got.file->Close();
  EXPECT_EQ(std::string(kCommitsHeader) + CommitBlocks(2), out_.Take());
  EXPECT_EQ(CommitBlocks(2), Slurp(dir_ + "/commits.atom"));
}

// The error's message stands on a line of its own, then the pass's failure line
// repeats it after the label and the address.
TEST_F(PassTest, FailedFetchPrintsBothLinesAndLeavesTheFileAlone) {
  struct Case {
    const char* name;
    bool commits;
    std::string_view address;
    std::string_view message;
    std::string_view want;
  };
  // RedactPassword is applied to the address only and the message is printed as received, so the
  // messages here already carry ***. With an empty message the separating space is still added,
  // which leaves a blank line and then a line ending in a space.
  const Case kCases[] = {
      {"releases", false, "https://h/o/p/releases.atom", "http error: 404 Not Found",
       "http error: 404 Not Found\n"
       "解析发布版本时出错: https://h/o/p/releases.atom http error: 404 Not Found\n"},
      {"commits shows the address it received", true, "https://h/o/p/releases.atom",
       "http error: 404 Not Found",
       "http error: 404 Not Found\n"
       "解析提交记录时出错: https://h/o/p/releases.atom http error: 404 Not Found\n"},
      {"password hidden", false, "https://me:secret@h/o/p/releases.atom",
       "Get \"https://me:***@h/o/p/releases.atom\": connection refused",
       "Get \"https://me:***@h/o/p/releases.atom\": connection refused\n"
       "解析发布版本时出错: https://me:***@h/o/p/releases.atom Get \"https://me:***@h/o/p/releases.atom\": "
       "connection refused\n"},
      {"commits, password hidden", true, "http://me:pw@h/releases.atom", "Failed to detect feed type",
       "Failed to detect feed type\n"
       "解析提交记录时出错: http://me:***@h/releases.atom Failed to detect feed type\n"},
      {"password hidden without a scheme", false, "//me:pw@h/o/p/releases.atom", "http error: 404 Not Found",
       "http error: 404 Not Found\n"
       "解析发布版本时出错: //me:***@h/o/p/releases.atom http error: 404 Not Found\n"},
      {"user name alone stays", true, "https://me@h/releases.atom", "http error: 404 Not Found",
       "http error: 404 Not Found\n"
       "解析提交记录时出错: https://me@h/releases.atom http error: 404 Not Found\n"},
      {"empty message", false, "a", "", "\n解析发布版本时出错: a \n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + (c.commits ? "/commits.atom" : "/releases.atom");
    // Must survive, because a failed fetch returns before the report file is opened.
    std::ofstream(path) << "kept\n";
    const Error error{std::string(c.message)};
    PassOutcome got = c.commits ? ReportCommits(error, c.address, 1, dir_, out_.file())
                                : ReportReleases(error, c.address, 1, dir_, out_.file());
    EXPECT_FALSE(got.Ok());
    EXPECT_EQ(c.want, out_.Take());
    EXPECT_EQ("kept\n", Slurp(path));
  }
}

TEST_F(PassTest, OpenFailures) {
  std::ofstream(dir_ + "/file") << "x";
  struct Case {
    const char* name;
    bool commits;
    std::string dir;
    std::string want;
  };
  // Each expected text follows the header, which is printed before the open. FileError lowers the
  // first letter of the system's reason, and the trailing slash of the second directory disappears
  // in CleanPath.
  const Case kCases[] = {
      {"missing directory", false, dir_ + "/out",
       "创建或清空发布版本文件时出错: open " + dir_ + "/out/releases.atom: no such file or directory\n"},
      {"missing directory, commits", true, dir_ + "/out/",
       "创建或清空提交记录文件时出错: open " + dir_ + "/out/commits.atom: no such file or directory\n"},
      {"a regular file as the directory", false, dir_ + "/file",
       "创建或清空发布版本文件时出错: open " + dir_ + "/file/releases.atom: not a directory\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PassOutcome got = c.commits ? ReportCommits(Pending(kCommits), "a", 1, c.dir, out_.file())
                                : ReportReleases(Pending(kReleases), "a", 1, c.dir, out_.file());
    EXPECT_FALSE(got.Ok());
    EXPECT_EQ(std::string(c.commits ? kCommitsHeader : kReleasesHeader) + c.want, out_.Take());
  }
  // Opening may create the file but never its directory.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/out"));
}

TEST_F(PassTest, EmptyDirectoryMeansTheWorkingDirectory) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  // A directory under the report's name makes the open fail, which shows the relative path in the
  // message.
  std::filesystem::create_directory("commits.atom");
  PassOutcome releases = ReportReleases(Pending(kReleases), "a", 1, "", out_.file());
  PassOutcome commits = ReportCommits(Pending(kCommits), "a", 1, "", out_.file());
  // Restored before the assertions, since a failing ASSERT leaves the test at once and later tests
  // would start in the temporary directory.
  std::filesystem::current_path(old);
  ASSERT_TRUE(releases.Ok());
  EXPECT_EQ("releases.atom", releases.file->path());
  EXPECT_FALSE(commits.Ok());
  EXPECT_EQ(std::string(kReleasesHeader) + ReleaseBlocks(1) + std::string(kCommitsHeader) +
                "创建或清空提交记录文件时出错: open commits.atom: is a directory\n",
            out_.Take());
  EXPECT_EQ(ReleaseBlocks(1), Slurp(dir_ + "/releases.atom"));
}

TEST_F(PassTest, WriteFailureOnTheFirstBlock) {
  const std::string path = dir_ + "/releases.atom";
  // Opening follows the link to a device that accepts the open and fails every write with ENOSPC.
  // It is no regular file, so Open skips the truncation.
  ASSERT_EQ(0, symlink("/dev/full", path.c_str()));
  PassOutcome got = ReportReleases(Pending(kReleases), "a", 3, dir_, out_.file());
  EXPECT_FALSE(got.Ok());
  // The first block is on the stream although its write failed; the second and third must not
  // appear.
  EXPECT_EQ(std::string(kReleasesHeader) + ReleaseBlocks(1) + "写入发布版本文件时出错: write " + path +
                ": no space left on device\n",
            out_.Take());
  EXPECT_EQ(0, OpenCount("/dev/full"));
}

// The file size limit lets the first block and part of the second through, then
// fails the rest of the second with EFBIG.
TEST_F(PassTest, WriteFailureOnTheSecondBlock) {
  const std::string first = FormatCommitBlock(kCommits[0]);
  // Ten bytes of the second block still fit, so that block must be longer than ten bytes for the
  // write to fail.
  const size_t limit = first.size() + 10;
  rlimit old_limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
  rlimit small = old_limit;
  // Only the soft limit is lowered; the hard limit stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = limit;
  // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets write
  // return EFBIG, so this must come before the limit is set.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  PassOutcome got = ReportCommits(Pending(kCommits), "a", 2, dir_, out_.file());
  // The limit holds for the whole process, so it is lifted before anything else writes a file, and
  // before the signal gets its old handling back.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(got.Ok());
  const std::string path = dir_ + "/commits.atom";
  EXPECT_EQ(std::string(kCommitsHeader) + CommitBlocks(2) + "写入提交记录文件时出错: write " + path +
                ": file too large\n",
            out_.Take());
  // The stream shows both blocks whole, while the file keeps the bytes stored before the failure:
  // a failed pass does not roll its file back.
  EXPECT_EQ(CommitBlocks(2).substr(0, limit), Slurp(path));
  EXPECT_EQ(0, OpenCount(path));  // closed by the pass itself
}

}  // namespace
