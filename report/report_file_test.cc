// report/report_file_test.cc - report file paths, open and write failures, whole writes.
#include "report/report_file.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The tests pin how a report path is joined and cleaned, how an errno becomes a message, and how a
// ReportFile opens, writes and closes. Path and message checks are plain tables; the others run on
// real files, FIFOs, sockets and devices below a temporary directory owned by the fixture. Partial
// writes, interruptions and I/O errors cannot be had from a real disk on demand, so one test swaps
// in ScriptedWrite, which replays steps from three globals that have to be reset before each row.
TEST(ReportFilePath, Examples) {
  struct Case {
    std::string_view dir, want;
  };
  // A ".." cancels the element before it: "a/./b/../.." loses ".", then "b/..", then "a/..", and
  // nothing is left but the file name. With nothing to cancel, ".." stays in a relative path
  // ("a/../.." gives "..") but vanishes at the root ("/../../x" gives "/x").
  static constexpr Case kCases[] = {
      // output directory   // path
      {"", "releases.atom"},
      {"out", "out/releases.atom"},
      {"out/", "out/releases.atom"},
      {"out//sub/", "out/sub/releases.atom"},
      {"./out", "out/releases.atom"},
      {"out//x/..", "out/releases.atom"},
      {".", "releases.atom"},
      {"..", "../releases.atom"},
      {"../..", "../../releases.atom"},
      {"../a/..", "../releases.atom"},
      {"/", "/releases.atom"},
      {"//", "/releases.atom"},
      {"/..", "/releases.atom"},
      {"/../../x", "/x/releases.atom"},
      {"a/../b", "b/releases.atom"},
      {"a/./b/../..", "releases.atom"},
      {"a/../..", "../releases.atom"},
      {"~/out", "~/out/releases.atom"},  // no expansion
      {"$HOME", "$HOME/releases.atom"},
      {"...", ".../releases.atom"},  // not a dot element
      {"/tmp/./x//", "/tmp/x/releases.atom"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(c.want, ReportFilePath(c.dir, "releases.atom"));
  }
  // A second file name shows that the result depends on the argument and not on one fixed name.
  EXPECT_EQ("commits.atom", ReportFilePath("", "commits.atom"));
  EXPECT_EQ("out/commits.atom", ReportFilePath("out/.", "commits.atom"));
}

TEST(FileError, ReasonsStartLowerCase) {
  struct Case {
    int errnum;
    std::string_view want;
  };
  // The reasons are the C library's English strerror texts with the first letter lowered; a
  // library or locale that words them differently would fail these rows.
  static constexpr Case kCases[] = {
      {ENOENT, "open out/releases.atom: no such file or directory"},
      {EACCES, "open out/releases.atom: permission denied"},
      {ENOTDIR, "open out/releases.atom: not a directory"},
      {EISDIR, "open out/releases.atom: is a directory"},
      {EROFS, "open out/releases.atom: read-only file system"},
      {ENOSPC, "open out/releases.atom: no space left on device"},
      {EDQUOT, "open out/releases.atom: disk quota exceeded"},
      {EIO, "open out/releases.atom: input/output error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.errnum);
    EXPECT_EQ(c.want, FileError("open", "out/releases.atom", c.errnum).message);
  }
}

class ReportFileTest : public testing::Test {
 protected:
  std::string Slurp(const std::string& path) { return ReadFile(path); }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
  // the text can be read back as soon as Put returns.
  void Put(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

  // Must stay declared before dir_, whose initialiser calls temp_.path(); members are initialised
  // in declaration order.
  TempDir temp_;
  const std::string dir_ = temp_.path();
};

TEST_F(ReportFileTest, OpenFailures) {
  // A regular file used as a directory makes the second row fail with ENOTDIR, and a directory
  // standing at the report path itself makes the third fail with EISDIR.
  Put(dir_ + "/plain", "x");
  std::filesystem::create_directory(dir_ + "/releases.atom");
  struct Case {
    std::string path;
    std::string_view reason;
  };
  const Case kCases[] = {
      {dir_ + "/missing/releases.atom", "no such file or directory"},
      {dir_ + "/plain/releases.atom", "not a directory"},
      {dir_ + "/releases.atom", "is a directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Result<ReportFile> got = ReportFile::Open(c.path);
    ASSERT_FALSE(got.Ok());
    EXPECT_EQ("open " + c.path + ": " + std::string(c.reason), got.error.message);
  }
  // Nothing was created on the way.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing"));
}

// A FIFO opens for reading and writing without a reader, and the run would become
// its own only reader; a socket cannot be opened at all. Both fail the open with a
// reason that names what stands there, and are left as they were.
TEST_F(ReportFileTest, NeitherFileNorDeviceIsRefused) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
  const std::string socket_path = dir_ + "/socket";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short fixed array and copy() adds no terminator, so the path must be strictly
  // shorter than the array; the zeroed byte after it then ends the string.
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  socket_path.copy(addr.sun_path, socket_path.size());
  // Binding is what creates the socket's file. Nothing listens on it, as the test needs only the
  // file to exist.
  ASSERT_EQ(0, bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr));
  // The links make sure the refusal looks at what a path leads to, while the message still shows
  // the path that was asked for.
  ASSERT_EQ(0, symlink(fifo.c_str(), (dir_ + "/fifo-link").c_str()));
  ASSERT_EQ(0, symlink(socket_path.c_str(), (dir_ + "/socket-link").c_str()));
  struct Case {
    std::string path;
    std::string_view reason;
    std::string target;  // what must still be there afterwards
    mode_t type;
  };
  const Case kCases[] = {
      {fifo, "is a named pipe", fifo, S_IFIFO},
      {dir_ + "/fifo-link", "is a named pipe", fifo, S_IFIFO},
      {socket_path, "is a socket", socket_path, S_IFSOCK},
      {dir_ + "/socket-link", "is a socket", socket_path, S_IFSOCK},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Result<ReportFile> got = ReportFile::Open(c.path);
    ASSERT_FALSE(got.Ok());
    EXPECT_EQ("open " + c.path + ": " + std::string(c.reason), got.error.message);
    struct stat st;
    ASSERT_EQ(0, stat(c.target.c_str(), &st));
    // S_IFMT keeps only the file type bits, so permissions play no part in the comparison.
    EXPECT_EQ(c.type, st.st_mode & S_IFMT);
    EXPECT_EQ(0, OpenCount(c.target));
  }
  close(sock);
}

// Devices stay report paths, opened for blocking writes like a file.
TEST_F(ReportFileTest, DevicesAreAccepted) {
  struct Case {
    const char* device;
    bool write_fails;
  };
  // Linux discards what is written to /dev/null and /dev/zero, and fails a write to /dev/full with
  // ENOSPC.
  static constexpr Case kCases[] = {{"/dev/null", false}, {"/dev/full", true}, {"/dev/zero", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.device);
    const std::string path = dir_ + "/releases.atom";
    // The rows share one link name and symlink() refuses an existing one. remove() deletes the
    // link, not the device behind it, and in the first round, with nothing there, just returns
    // false.
    std::filesystem::remove(path);
    ASSERT_EQ(0, symlink(c.device, path.c_str()));
    Result<ReportFile> file = ReportFile::Open(path);
    ASSERT_TRUE(file.Ok()) << file.error.message;
    // Opening must not wait, but later writes must, so the flag has to be clear once Open returns.
    EXPECT_EQ(0, fcntl(file->fd(), F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(c.write_fails, file->Write("block\n").has_value());
    struct stat st;
    ASSERT_EQ(0, stat(c.device, &st));
    // Still a character device: neither opening nor writing put a regular file in its place.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

TEST_F(ReportFileTest, WriteOnlyFileIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permission bits, so the open cannot be refused";
  const std::string path = dir_ + "/releases.atom";
  Put(path, "old");
  // Mode 0200 lets the owner write but not read. The report is opened for both, so the open fails
  // although writing alone would be allowed.
  ASSERT_EQ(0, chmod(path.c_str(), 0200));
  Result<ReportFile> got = ReportFile::Open(path);
  ASSERT_FALSE(got.Ok());
  EXPECT_EQ("open " + path + ": permission denied", got.error.message);
}

TEST_F(ReportFileTest, CreatesWithMode0666LessUmask) {
  // The umask belongs to the whole process, so it is put back right after the open, before an
  // assertion can leave the test. 0666 without the bits of 027 is 0640.
  const mode_t old = umask(027);
  Result<ReportFile> got = ReportFile::Open(dir_ + "/releases.atom");
  umask(old);
  ASSERT_TRUE(got.Ok()) << got.error.message;
  struct stat st;
  ASSERT_EQ(0, stat((dir_ + "/releases.atom").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  const int flags = fcntl(got->fd(), F_GETFL);
  EXPECT_EQ(O_RDWR, flags & O_ACCMODE);
  EXPECT_EQ(0, flags & O_APPEND);
  EXPECT_EQ(0, flags & O_NONBLOCK);
  EXPECT_NE(0, fcntl(got->fd(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(ReportFileTest, TruncatesAndWritesInOrder) {
  const std::string path = dir_ + "/releases.atom";
  // The old text is longer than everything written below, so a missing truncation would leave its
  // tail visible.
  Put(path, "an older and much longer report that must disappear\n");
  Result<ReportFile> file = ReportFile::Open(path);
  ASSERT_TRUE(file.Ok()) << file.error.message;
  // Open itself empties the file; it does not wait for the first write.
  EXPECT_EQ("", Slurp(path));
  EXPECT_FALSE(file->Write("one\n").has_value());
  EXPECT_EQ("one\n", Slurp(path));  // no buffer of our own: on disk at once
  EXPECT_FALSE(file->Write("").has_value());
  EXPECT_FALSE(file->Write("two\n").has_value());
  EXPECT_EQ(path, file->path());
  file->Close();
  EXPECT_FALSE(file->IsOpen());
  file->Close();  // a second close does nothing
  EXPECT_EQ("one\ntwo\n", Slurp(path));
}

TEST_F(ReportFileTest, FollowsLinkToFullDevice) {
  const std::string path = dir_ + "/releases.atom";
  ASSERT_EQ(0, symlink("/dev/full", path.c_str()));
  Result<ReportFile> file = ReportFile::Open(path);
  ASSERT_TRUE(file.Ok()) << file.error.message;
  const std::optional<Error> err = file->Write("block\n");
  ASSERT_TRUE(err.has_value());
  // The message names the path that was given, not the device the link leads to.
  EXPECT_EQ("write " + path + ": no space left on device", err->message);
}

TEST_F(ReportFileTest, ClosesExactlyOnce) {
  int fd = -1;
  {
    Result<ReportFile> file = ReportFile::Open(dir_ + "/a");
    ASSERT_TRUE(file.Ok());
    ReportFile moved = std::move(*file);
    // Only the number outlives the block; both objects are gone when it is checked again.
    fd = moved.fd();
    EXPECT_FALSE(file->IsOpen());
    ASSERT_NE(-1, fcntl(fd, F_GETFD));
  }
  // The moved-from object did not close it early, the destructor did close it.
  errno = 0;
  // This holds only while nothing opens a descriptor after the block, since the kernel hands out
  // the lowest free number again.
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));
  EXPECT_EQ(EBADF, errno);
}

// A scripted write(2): each step accepts some bytes, fails with an errno, or stores nothing.
struct Step {
  ssize_t accept;  // bytes taken; -1 means fail with `errnum`
  int errnum;
};
// WriteFunction is a plain function pointer and can carry no state, so the script, the position in
// it and the bytes taken are globals.
std::vector<Step> g_script;
size_t g_step = 0;
std::string g_written;

ssize_t ScriptedWrite(int, const void* data, size_t size) {
  // Past the end of the script every call succeeds in full, so a row lists only the calls that
  // behave unusually.
  if (g_step >= g_script.size()) {
    g_written.append(static_cast<const char*>(data), size);
    return static_cast<ssize_t>(size);
  }
  const Step step = g_script[g_step++];
  if (step.accept < 0) {
    errno = step.errnum;
    return -1;
  }
  // A step never takes more than it was offered. A step of 0 returns 0 with no error, the "stores
  // nothing" case.
  const size_t n = std::min(size, static_cast<size_t>(step.accept));
  g_written.append(static_cast<const char*>(data), n);
  return static_cast<ssize_t>(n);
}

TEST_F(ReportFileTest, WholeWritesThroughPartialAndInterruptedCalls) {
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string_view want_written;
    std::string_view want_error;  // "" for success
  };
  // Traced for {1, 0}, {2, 0}: the calls take "a", then "bc", then, with the script used up,
  // "def". A call that takes nothing ends the write with an error, so Write cannot loop forever on
  // it.
  const Case kCases[] = {
      {"one call", {}, "abcdef", ""},
      {"partial writes resume", {{1, 0}, {2, 0}}, "abcdef", ""},
      {"EINTR is repeated", {{-1, EINTR}, {3, 0}, {-1, EINTR}}, "abcdef", ""},
      {"nothing stored, no error", {{2, 0}, {0, 0}}, "ab", "unexpected EOF"},
      {"failure after a partial write", {{4, 0}, {-1, ENOSPC}}, "abcd", "no space left on device"},
      {"I/O error", {{-1, EIO}}, "", "input/output error"},
  };
  Result<ReportFile> file = ReportFile::Open(dir_ + "/releases.atom");
  ASSERT_TRUE(file.Ok());
  // One open file serves all rows, because ScriptedWrite ignores the descriptor and nothing
  // reaches the disk.
  file->SetWriteFunctionForTest(&ScriptedWrite);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    g_script = c.script;
    g_step = 0;
    g_written.clear();
    // 99 matches no row, as the expected lengths run from 0 to 6, so a Write that leaves the count
    // unset is noticed, also on success.
    size_t accepted = 99;
    const std::optional<Error> err = file->Write("abcdef", &accepted);
    EXPECT_EQ(c.want_written, g_written);
    EXPECT_EQ(c.want_written.size(), accepted);
    if (c.want_error.empty()) {
      EXPECT_FALSE(err.has_value()) << err->message;
    } else {
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ("write " + dir_ + "/releases.atom: " + std::string(c.want_error), err->message);
    }
  }
}

}  // namespace
