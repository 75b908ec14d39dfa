// report/block_writer_test.cc - blocks in batches show and store what block by block does.
#include "report/block_writer.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A file that takes at most `capacity` bytes in all and at most `chunk` bytes a call, then
// fails with `errnum` (or, when errnum is 0, stores nothing and reports no error).
struct FakeFile {
  size_t capacity = SIZE_MAX;
  size_t chunk = SIZE_MAX;
  int errnum = ENOSPC;
  std::string stored;
  int calls = 0;
};
// FakeWrite has no parameter for its state, so the state is global. Each run must assign a fresh
// FakeFile first, or the bytes and calls of the run before would count against it.
FakeFile g_file;

ssize_t FakeWrite(int, const void* data, size_t size) {
  ++g_file.calls;
  // Cannot wrap below zero, since each append is capped by the room that was left.
  const size_t room = g_file.capacity - g_file.stored.size();
  if (room == 0) {
    if (g_file.errnum == 0) return 0;
    errno = g_file.errnum;
    return -1;
  }
  // A write that fits only in part is a short write, and the error comes at the next call. With
  // capacity 7 and chunk 2, seven bytes go in as 2, 2, 2 and 1 before the failure.
  const size_t n = std::min({size, g_file.chunk, room});
  g_file.stored.append(static_cast<const char*>(data), n);
  return static_cast<ssize_t>(n);
}

// What a writer printed, through a memory stream.
class Shown {
 public:
  Shown() : file_(open_memstream(&buf_, &size_)) {}
  ~Shown() {
    // Closing comes first: it flushes into the buffer, which then remains the caller's to free.
    std::fclose(file_);
    std::free(buf_);
  }
  std::FILE* file() { return file_; }
  std::string Text() {
    // open_memstream brings buf_ and size_ up to date only at a flush or close. The text is copied
    // out because later prints may move the buffer.
    std::fflush(file_);
    return std::string(buf_, size_);
  }

 private:
  // buf_ and size_ must stay declared before file_: members are initialized in this order, and a
  // later initializer would overwrite what open_memstream stored in them.
  char* buf_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

constexpr std::string_view kLabel = "写入发布版本文件时出错: ";

TEST(BlockWriter, BatchesShowAndStoreWhatBlockByBlockDoes) {
  // In batches, the first three blocks total 4 + 8 + 263,145 bytes, which passes kBatchBytes, so
  // Add flushes them together. "four\n" is left for the final Flush, and a failure can thus fall
  // in either batch.
  const std::string big(kBatchBytes + 1000, 'b');  // larger than a batch on its own
  const std::vector<std::string> blocks = {"one\n", "two two\n", big + "\n", "four\n"};
  const size_t one = blocks[0].size(), two = one + blocks[1].size(), three = two + blocks[2].size();
  struct Case {
    const char* name;
    size_t capacity;
    size_t chunk;
    int errnum;
    int failed_block;  // the block the write fails in; -1: none fails
    const char* reason;
  };
  // Capacities sit on and around block ends. With capacity 4 the batch ends are 4, 12 and 263,157;
  // the first end above 4 is 12, so the second block counts as the failed one and is shown, as it
  // is block by block.
  const Case kCases[] = {
      {"everything stored", SIZE_MAX, SIZE_MAX, ENOSPC, -1, ""},
      {"everything stored, a few bytes a call", SIZE_MAX, 3, ENOSPC, -1, ""},
      {"full from the start", 0, SIZE_MAX, ENOSPC, 0, "no space left on device"},
      {"full right after the first block", one, SIZE_MAX, ENOSPC, 1, "no space left on device"},
      {"full inside the second block", one + 3, 2, ENOSPC, 1, "no space left on device"},
      {"full inside the large block", two + 100, SIZE_MAX, EFBIG, 2, "file too large"},
      {"full inside the block after the large one", three + 2, SIZE_MAX, EIO, 3, "input/output error"},
      {"nothing stored, no error", one, SIZE_MAX, 0, 1, "unexpected EOF"},
  };
  TempDir dir;
  const std::string path = dir.path() + "/releases.atom";
  for (const Case& c : kCases) {
    for (const bool batch : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (batch ? ", in batches" : ", block by block"));
      // Opened anew for each run, since a failed write leaves the file closed.
      Result<ReportFile> file = ReportFile::Open(path);
      ASSERT_TRUE(file.Ok());
      file->SetWriteFunctionForTest(&FakeWrite);
      g_file = FakeFile{c.capacity, c.chunk, c.errnum, "", 0};
      Shown shown;
      BlockWriter writer(*file, shown.file(), kLabel, batch);
      bool ok = true;
      // Nothing more is added or flushed after a failure, because the writer has closed the file
      // by then.
      for (size_t i = 0; ok && i < blocks.size(); ++i) ok = writer.AddText(blocks[i]);
      if (ok) ok = writer.Flush();

      std::string all, want_shown;
      for (const std::string& b : blocks) all += b;
      // The failed block is part of the expected output: block by block it is printed before its
      // write is tried.
      const size_t last = c.failed_block < 0 ? blocks.size() - 1 : static_cast<size_t>(c.failed_block);
      for (size_t i = 0; i <= last; ++i) want_shown += blocks[i];
      if (c.failed_block >= 0) want_shown += std::string(kLabel) + "write " + path + ": " + c.reason + "\n";
      EXPECT_EQ(c.failed_block < 0, ok);
      EXPECT_EQ(c.failed_block >= 0, !file->IsOpen());  // closed by the writer after a failure
      EXPECT_EQ(want_shown.size(), shown.Text().size());
      // Compared inside EXPECT_TRUE so that a mismatch does not dump strings of over 256 KiB; the
      // sizes above give the first hint.
      EXPECT_TRUE(want_shown == shown.Text());
      EXPECT_TRUE(all.substr(0, std::min(c.capacity, all.size())) == g_file.stored);
    }
  }
}

TEST(BlockWriter, BatchesTakeFewerWrites) {
  TempDir dir;
  Result<ReportFile> file = ReportFile::Open(dir.path() + "/commits.atom");
  ASSERT_TRUE(file.Ok());
  file->SetWriteFunctionForTest(&FakeWrite);
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch);
    g_file = FakeFile{};
    Shown shown;
    BlockWriter writer(*file, shown.file(), kLabel, batch);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(writer.AddText("block " + std::to_string(i) + "\n"));
    ASSERT_TRUE(writer.Flush());
    // The 100 blocks come to 890 bytes, far below kBatchBytes, so the batch goes out in Flush's
    // single write. Block by block, Flush finds nothing gathered and adds no call.
    EXPECT_EQ(batch ? 1 : 100, g_file.calls);
    EXPECT_EQ(g_file.stored, shown.Text());
  }
}

TEST(MayBatchWrites, OnlyWhereNothingCouldTell) {
  TempDir dir;
  const std::string path = dir.path() + "/releases.atom";
  Result<ReportFile> file = ReportFile::Open(path);
  ASSERT_TRUE(file.Ok());

  std::FILE* regular = std::fopen((dir.path() + "/stdout").c_str(), "w");
  std::FILE* null = std::fopen("/dev/null", "w");
  // A second descriptor on the report file, which only the device and inode numbers can reveal.
  // Append mode leaves the file's content alone.
  std::FILE* same = std::fopen(path.c_str(), "a");
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  std::FILE* pipe_end = fdopen(fds[1], "w");
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The terminal side can be opened only after grantpt and unlockpt have both succeeded.
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  std::FILE* terminal = std::fopen(ptsname(master), "w");
  char* buf = nullptr;
  size_t size = 0;
  // A memory stream has no descriptor behind it, so fileno fails and MayBatchWrites answers false
  // at its first check.
  std::FILE* memory = open_memstream(&buf, &size);
  ASSERT_TRUE(regular && null && same && pipe_end && terminal && memory);

  struct Case {
    const char* name;
    std::FILE* out;
    bool want;
  };
  const Case kCases[] = {
      {"a regular file", regular, true},       {"/dev/null", null, true},
      {"the report file itself", same, false}, {"a pipe", pipe_end, false},
      {"a terminal", terminal, false},         {"no descriptor", memory, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, MayBatchWrites(c.out, *file));
  }

  // A file size limit raises SIGXFSZ at the write that crosses it, unless it is ignored.
  rlimit old_limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
  rlimit small = old_limit;
  // Only the soft limit is lowered; with the hard limit kept, the old value can be put back
  // without privileges.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  // Set explicitly, as the process may have inherited SIGXFSZ as ignored, which would make the
  // first answer true.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_DFL);
  const bool with_signal = MayBatchWrites(regular, *file);
  std::signal(SIGXFSZ, SIG_IGN);
  const bool ignored = MayBatchWrites(regular, *file);
  // Handler and limit are restored before the answers are checked, so a failure report is not
  // written under the small limit.
  std::signal(SIGXFSZ, old_handler);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_FALSE(with_signal);
  EXPECT_TRUE(ignored);

  // Closing pipe_end also closes fds[1], which leaves only the read end and the pty master to
  // close by hand.
  for (std::FILE* f : {regular, null, same, pipe_end, terminal, memory}) std::fclose(f);
  std::free(buf);
  close(fds[0]);
  close(master);
}

}  // namespace
