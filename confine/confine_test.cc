// confine/confine_test.cc - policies for report paths, and confined children at every Landlock ABI.
#include "confine/confine.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// What a run's child is confined around: an output directory holding one report file and
// three other files, with the other report file still missing, and a file beside the directory.
// Everything the child might do lands in here, or under the name `in_tmp`, removed afterwards.
struct Scene {
  TempDir root;
  std::string out = root.Join("out");
  std::string existing = out + "/releases.atom";
  std::string missing = out + "/commits.atom";
  std::string spare = out + "/spare";  // linked, its mode changed
  std::string removable = out + "/removable";
  std::string movable = out + "/movable";
  std::string beside = root.Join("beside");
  std::string in_tmp = "/tmp/confine_test." + std::to_string(getpid());
  int listener = -1;  // on 127.0.0.1, for a connection out
  sockaddr_in listener_addr{};

  Scene() {
    EXPECT_EQ(0, mkdir(out.c_str(), 0777));
    EXPECT_TRUE(WriteFile(existing, "previous\n"));
    for (const std::string& path : {spare, removable, movable}) EXPECT_TRUE(WriteFile(path, "spare\n"));
    EXPECT_TRUE(WriteFile(beside, "beside\n"));
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    listener_addr.sin_family = AF_INET;
    listener_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof listener_addr;
    EXPECT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&listener_addr), len));
    EXPECT_EQ(0, listen(listener, 4));
    EXPECT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&listener_addr), &len));
  }
  ~Scene() {
    close(listener);
    unlink(in_tmp.c_str());
  }
};

int Errno(long rc) { return rc >= 0 ? 0 : errno; }

// As the report code opens a report file: created or emptied, then written.
int WriteReport(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  const int err = ftruncate(fd, 0) != 0 || write(fd, "block\n", 6) != 6 ? errno : 0;
  close(fd);
  return err;
}

int OpenFile(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

int ReadFileWhole(const char* path) {
  bool ok = false;
  (void)ReadFile(path, &ok);
  return ok ? 0 : ENOENT;
}

int ListDirectory(const char* path) {
  DIR* dir = opendir(path);
  if (dir == nullptr) return errno;
  const bool listed = readdir(dir) != nullptr;
  closedir(dir);
  return listed ? 0 : EIO;
}

// In a grandchild, so that a call that works cannot change the child itself; its exit
// status carries the errno.
template <class F>
int InGrandchild(F f) {
  const pid_t pid = fork();
  if (pid < 0) return errno;
  if (pid == 0) _exit(f());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

int Socket(int family) { return socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int BindUnix(const std::string& path) {
  const int fd = Socket(AF_UNIX);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  const int err = Errno(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  close(fd);
  return err;
}

int TcpSocketCall(int (*call)(int fd, const Scene& s), const Scene& s) {
  const int fd = Socket(AF_INET);
  const int err = call(fd, s);
  close(fd);
  return err;
}

struct Row {
  const char* name;
  int (*run)(const Scene& s);  // 0 when it worked, else the errno
  int landlock_from;           // the ABI from which Landlock refuses it (EACCES); 0 for never
  bool seccomp;                // the deny list refuses it (EPERM)
  bool sanitizer_call;         // allowed in builds with a sanitizer runtime
};

const Row kRows[] = {
    // what the run does
    {"write the existing report", [](const Scene& s) { return WriteReport(s.existing); }, 0, false, false},
    {"create the missing report", [](const Scene& s) { return WriteReport(s.missing); }, 0, false, false},
    {"read the trust store", [](const Scene&) { return ListDirectory("/etc/ssl/certs"); }, 0, false, false},
    {"read the trust bundle",
     [](const Scene&) { return ReadFileWhole("/etc/ssl/certs/ca-certificates.crt"); }, 0, false, false},
    {"read a zone file", [](const Scene&) { return ReadFileWhole("/usr/share/zoneinfo/UTC"); }, 0, false,
     false},
    {"connect out",
     [](const Scene& s) {
       return TcpSocketCall(
           [](int fd, const Scene& sc) {
             return Errno(
                 connect(fd, reinterpret_cast<const sockaddr*>(&sc.listener_addr), sizeof sc.listener_addr));
           },
           s);
     },
     0, false, false},
    // what it never does
    {"write a file beside the output directory", [](const Scene& s) { return OpenFile(s.beside, O_WRONLY); },
     1, false, false},
    {"create a file beside the output directory",
     [](const Scene& s) { return OpenFile(s.root.Join("new"), O_WRONLY | O_CREAT); }, 1, false, false},
    {"create a file in /tmp", [](const Scene& s) { return OpenFile(s.in_tmp, O_WRONLY | O_CREAT | O_EXCL); },
     1, false, false},
    {"truncate a file by path", [](const Scene& s) { return Errno(truncate(s.beside.c_str(), 0)); }, 3, true,
     false},
    {"make a symlink", [](const Scene& s) { return Errno(symlink("spare", (s.out + "/sym").c_str())); }, 1,
     true, false},
    {"make a FIFO", [](const Scene& s) { return Errno(mkfifo((s.out + "/fifo").c_str(), 0666)); }, 1, true,
     false},
    {"make a directory", [](const Scene& s) { return Errno(mkdir((s.out + "/dir").c_str(), 0777)); }, 1,
     false, false},
    {"make a socket file", [](const Scene& s) { return BindUnix(s.out + "/sock"); }, 1, false, false},
    {"remove a file", [](const Scene& s) { return Errno(unlink(s.removable.c_str())); }, 1, false, false},
    {"rename a file",
     [](const Scene& s) { return Errno(rename(s.movable.c_str(), (s.out + "/moved").c_str())); }, 1, false,
     false},
    // Landlock lets a new name be made where a missing report may be created.
    {"link a file", [](const Scene& s) { return Errno(link(s.spare.c_str(), (s.out + "/hard").c_str())); }, 0,
     true, false},
    {"change a mode", [](const Scene& s) { return Errno(chmod(s.spare.c_str(), 0600)); }, 0, true, false},
    {"execute /bin/true",
     [](const Scene&) {
       return InGrandchild([] {
         char* const argv[] = {const_cast<char*>("true"), nullptr};
         execve("/bin/true", argv, environ);
         return errno;
       });
     },
     1, true, true},
    {"trace",
     [](const Scene&) { return InGrandchild([] { return Errno(ptrace(PTRACE_TRACEME, 0, 0, 0)); }); }, 0,
     true, true},
    {"read its own memory as another process would",
     [](const Scene&) {
       char from = 'x', to = 0;
       iovec local{&to, 1}, remote{&from, 1};
       return Errno(process_vm_readv(getpid(), &local, 1, &remote, 1, 0));
     },
     0, true, false},
    {"listen",
     [](const Scene& s) {
       return TcpSocketCall([](int fd, const Scene&) { return Errno(listen(fd, 1)); }, s);
     },
     0, true, false},
    {"bind a TCP port",
     [](const Scene& s) {
       return TcpSocketCall(
           [](int fd, const Scene&) {
             sockaddr_in addr{};
             addr.sin_family = AF_INET;
             addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             return Errno(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
           },
           s);
     },
     4, false, false},
};

constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

// What the child sends back before it ends with _exit.
struct ChildReport {
  Confinement done;
  int results[kRowCount];
  char status[2][8];  // the NoNewPrivs and Seccomp values of /proc/self/status
};

// The value of a field of /proc/self/status, "?" when it has none.
std::string StatusField(const std::string& status, const std::string& name) {
  const std::string label = "\n" + name + ":\t";
  const size_t at = status.find(label);
  if (at == std::string::npos) return "?";
  const size_t from = at + label.size();
  return status.substr(from, status.find('\n', from) - from);
}

void StatusValues(ChildReport* report) {
  const std::string status = ReadFile("/proc/self/status");
  snprintf(report->status[0], sizeof report->status[0], "%s", StatusField(status, "NoNewPrivs").c_str());
  snprintf(report->status[1], sizeof report->status[1], "%s", StatusField(status, "Seccomp").c_str());
}

// Confines a child as `kernel` says it may (not at all for nullopt), runs every row there and
// reports.
std::optional<ChildReport> RunConfined(const ConfinePolicy& policy, std::optional<KernelSupport> kernel,
                                       const Scene& scene) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ChildReport report{};
    if (kernel) report.done = Confine(policy, *kernel);
    for (size_t i = 0; i < kRowCount; ++i) report.results[i] = kRows[i].run(scene);
    StatusValues(&report);
    const bool sent = write(fds[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  ChildReport report{};
  const ssize_t got = read(fds[0], &report, sizeof report);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof report) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return report;
}

// The rows in a child that is never confined: what a free process gets here. That is success,
// or ENOSYS for a call the platform lacks (qemu-user has no ptrace).
std::optional<ChildReport> FreeChild() {
  const Scene scene;
  std::optional<ChildReport> free = RunConfined(ConfinePolicy(), std::nullopt, scene);
  if (!free) {
    ADD_FAILURE() << "the free child did not report";
    return free;
  }
  for (size_t i = 0; i < kRowCount; ++i) {
    const int got = free->results[i];
    EXPECT_TRUE(got == 0 || got == ENOSYS) << kRows[i].name << ": " << std::strerror(got);
  }
  return free;
}

// The policy for a pair of report paths, built before the fork, and every row in a child
// confined with `abi` and `seccomp`: refused where the policy says so, else as in `free`.
void ExpectConfined(int abi, bool seccomp, const ChildReport& free) {
  SCOPED_TRACE(testing::Message() << "Landlock ABI " << abi << (seccomp ? ", seccomp" : ", no seccomp"));
  const Scene scene;
  const std::string paths[] = {scene.existing, scene.missing};
  const ConfinePolicy policy = ConfinePolicy::ForReportPaths(paths);
  const std::optional<ChildReport> got = RunConfined(policy, KernelSupport{abi, seccomp}, scene);
  ASSERT_TRUE(got.has_value()) << "the child did not report";
  EXPECT_EQ(abi, got->done.landlock_abi);
  EXPECT_EQ(seccomp, got->done.seccomp);
  EXPECT_STREQ(abi > 0 || seccomp ? "1" : free.status[0], got->status[0]) << "NoNewPrivs";
  EXPECT_STREQ(seccomp ? "2" : free.status[1], got->status[1]) << "Seccomp";
  for (size_t i = 0; i < kRowCount; ++i) {
    const Row& row = kRows[i];
    const bool exempt = row.sanitizer_call && KeepsSanitizerCalls();
    int want = free.results[i];
    if (!exempt && seccomp && row.seccomp) {
      want = EPERM;
    } else if (!exempt && row.landlock_from > 0 && abi >= row.landlock_from) {
      want = EACCES;
    }
    EXPECT_EQ(std::strerror(want), std::string(std::strerror(got->results[i]))) << row.name;
  }
  // What was refused left nothing behind; the new report file is there.
  EXPECT_TRUE(Exists(scene.missing));
  if (abi > 0 && seccomp) {
    for (const char* name : {"/sym", "/fifo", "/dir", "/sock", "/moved", "/hard"}) {
      EXPECT_FALSE(Exists(scene.out + name)) << name;
    }
    EXPECT_TRUE(Exists(scene.removable) && Exists(scene.movable));
    EXPECT_FALSE(Exists(scene.root.Join("new")));
    EXPECT_FALSE(Exists(scene.in_tmp));
    EXPECT_EQ("beside\n", ReadFile(scene.beside));
  }
}

TEST(Confine, AtEveryLandlockAbi) {
  const KernelSupport kernel = ProbeKernel();
  if (kernel.landlock_abi == 0) GTEST_SKIP() << "the kernel offers no Landlock";
  const std::optional<ChildReport> free = FreeChild();
  ASSERT_TRUE(free.has_value());
  // Fewer rights handled is what an older kernel offers; a newer one takes such a ruleset.
  for (int abi = 1; abi <= kernel.landlock_abi; ++abi) {
    ExpectConfined(abi, false, *free);
    if (kernel.seccomp) ExpectConfined(abi, true, *free);
  }
}

// Told that the kernel lacks both mechanisms, the child is left exactly as a free one; told
// that it lacks Landlock, it is confined by seccomp alone.
TEST(Confine, WhereTheKernelLacksAMechanism) {
  const std::optional<ChildReport> free = FreeChild();
  ASSERT_TRUE(free.has_value());
  ExpectConfined(0, false, *free);
  if (ProbeKernel().seccomp) ExpectConfined(0, true, *free);
}

// Where each kind of report path leads the policy: to the file an open would write, to the
// directory it would create the file in, or to no rule at all where the open fails anyway.
TEST(ConfinePolicy, ReportPathForms) {
  const TempDir dir;
  const std::string root = dir.path();
  ASSERT_EQ(0, mkdir((root + "/out").c_str(), 0777));
  ASSERT_EQ(0, mkdir((root + "/elsewhere").c_str(), 0777));
  ASSERT_TRUE(WriteFile(root + "/out/file", ""));
  ASSERT_TRUE(WriteFile(root + "/elsewhere/file", ""));
  ASSERT_TRUE(WriteFile(root + "/plain", ""));
  ASSERT_EQ(0, mkfifo((root + "/out/fifo").c_str(), 0666));
  const std::pair<std::string, std::string> kLinks[] = {
      {"out/to_file", "../elsewhere/file"},
      {"out/to_null", "/dev/null"},
      {"out/dangling", "../elsewhere/new"},
      {"out/chain", "dangling"},
      {"out/absolute", root + "/elsewhere/new"},
      {"out/far", "../nothere/new"},
      {"out/to_dir", "../elsewhere"},
      {"out/loop", "loop"},
  };
  for (const auto& [link, target] : kLinks)
    ASSERT_EQ(0, symlink(target.c_str(), (root + "/" + link).c_str()));

  using Reach = ConfinePolicy::Reach;
  struct Case {
    std::string path;                  // below the scene
    std::optional<std::string> place;  // what the rule is on, nullopt for no rule
    Reach reach;
  };
  const std::string out = root + "/out", elsewhere = root + "/elsewhere";
  const Case kCases[] = {
      {"out/file", out + "/file", Reach::kFile},
      {"out/to_file", elsewhere + "/file", Reach::kFile},
      {"out/to_null", "/dev/null", Reach::kFile},
      {"out/missing", out, Reach::kBeneath},
      {"out/dangling", elsewhere, Reach::kBeneath},  // the open creates the link's target
      {"out/chain", elsewhere, Reach::kBeneath},
      {"out/absolute", elsewhere, Reach::kBeneath},
      {"out/far", std::nullopt, Reach::kBeneath},  // the target's directory is missing
      {"nothere/missing", std::nullopt, Reach::kBeneath},
      {"plain/missing", std::nullopt, Reach::kBeneath},  // not a directory
      {"out", std::nullopt, Reach::kFile},               // directories, pipes and loops never open
      {"out/to_dir", std::nullopt, Reach::kFile},
      {"out/fifo", std::nullopt, Reach::kFile},
      {"out/loop", std::nullopt, Reach::kFile},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string paths[] = {root + "/" + c.path};
    const ConfinePolicy policy = ConfinePolicy::ForReportPaths(paths);
    if (!c.place) {
      EXPECT_TRUE(policy.rules().empty());
      continue;
    }
    ASSERT_EQ(1u, policy.rules().size());
    const ConfinePolicy::Rule& rule = policy.rules()[0];
    EXPECT_EQ(c.reach, rule.reach);
    struct stat got, want;
    ASSERT_EQ(0, fstat(rule.fd, &got));
    ASSERT_EQ(0, stat(c.place->c_str(), &want));
    EXPECT_TRUE(got.st_dev == want.st_dev && got.st_ino == want.st_ino) << "not on " << *c.place;
  }
}

// Runs `ops` in a child confined to `policy` with all the kernel offers: their errnos, in order.
std::vector<int> ErrnosConfined(const ConfinePolicy& policy, const std::vector<std::function<int()>>& ops) {
  std::vector<int> errnos(ops.size(), -1);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errnos;
  const pid_t pid = fork();
  if (pid == 0) {
    (void)Confine(policy, ProbeKernel());
    for (size_t i = 0; i < ops.size(); ++i) errnos[i] = ops[i]();
    const auto size = static_cast<ssize_t>(errnos.size() * sizeof(int));
    _exit(write(fds[1], errnos.data(), static_cast<size_t>(size)) == size ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0) {
    if (read(fds[0], errnos.data(), errnos.size() * sizeof(int)) < 0) errnos.assign(ops.size(), -1);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(fds[0]);
  return errnos;
}

// Reports reached through links: the file a link leads to is written, the file a dangling
// link names is created, and the directory they are in gains nothing else.
TEST(Confine, ReportsThroughLinks) {
  const KernelSupport kernel = ProbeKernel();
  if (kernel.landlock_abi == 0) GTEST_SKIP() << "the kernel offers no Landlock";
  const TempDir dir;
  const std::string out = dir.Join("out"), linked = dir.Join("linked"), made = dir.Join("made");
  for (const std::string& d : {out, linked, made}) ASSERT_EQ(0, mkdir(d.c_str(), 0777));
  ASSERT_TRUE(WriteFile(linked + "/file", "previous\n"));
  ASSERT_TRUE(WriteFile(linked + "/other", "other\n"));
  ASSERT_EQ(0, symlink("../linked/file", (out + "/releases.atom").c_str()));
  ASSERT_EQ(0, symlink("../made/file", (out + "/commits.atom").c_str()));
  const std::string paths[] = {out + "/releases.atom", out + "/commits.atom"};
  const ConfinePolicy policy = ConfinePolicy::ForReportPaths(paths);
  const std::vector<int> got =
      ErrnosConfined(policy, {
                                 [&] { return WriteReport(out + "/releases.atom"); },
                                 [&] { return WriteReport(out + "/commits.atom"); },
                                 [&] { return OpenFile(linked + "/other", O_WRONLY); },
                                 [&] { return OpenFile(linked + "/new", O_WRONLY | O_CREAT); },
                                 [&] { return OpenFile(out + "/new", O_WRONLY | O_CREAT); },
                             });
  EXPECT_EQ((std::vector<int>{0, 0, EACCES, EACCES, EACCES}), got);
  EXPECT_EQ("block\n", ReadFile(linked + "/file"));
  EXPECT_EQ("block\n", ReadFile(made + "/file"));
  EXPECT_EQ("other\n", ReadFile(linked + "/other"));
}

// Each call of the deny list, with arguments that make it fail harmlessly for a reason of its own
// when the process is free, so that EPERM afterwards can only be the filter's. Calls a build
// keeps for its sanitizer runtime fail as before.
struct DeniedCase {
  const char* name;
  long nr;
  long args[6];
  bool sanitizer_call;
};

#define CALL(name) #name, SYS_##name
const long kBadFd = -1;
const long kEmpty = reinterpret_cast<long>("");
const long kXattr = reinterpret_cast<long>("user.confine_test");
const DeniedCase kDeniedCases[] = {
    {CALL(execve), {0, 0, 0}, true},
    {CALL(execveat), {kBadFd, kEmpty, 0, 0, 0}, true},
    {CALL(ptrace), {PTRACE_PEEKDATA, 0, 0, 0}, true},
    {CALL(process_vm_readv), {0, 0, 0, 0, 0, 1}, false},  // flags must be 0
    {CALL(process_vm_writev), {0, 0, 0, 0, 0, 1}, false},
    {CALL(mount), {0, 0, 0, 0, 0}, false},
    {CALL(umount2), {kEmpty, 0}, false},
    {CALL(pivot_root), {kEmpty, kEmpty}, false},
    {CALL(chroot), {kEmpty}, false},
    {CALL(open_tree), {AT_FDCWD, kEmpty, 0}, false},
    {CALL(move_mount), {kBadFd, kEmpty, kBadFd, kEmpty, 0}, false},
    {CALL(fsopen), {kEmpty, 0}, false},
    {CALL(fsconfig), {kBadFd, 0, 0, 0, 0}, false},
    {CALL(fsmount), {kBadFd, 0, 0}, false},
    {CALL(fspick), {AT_FDCWD, kEmpty, 0}, false},
    {CALL(mount_setattr), {kBadFd, kEmpty, 0, 0, 0}, false},
    {CALL(listen), {kBadFd, 0}, false},
    {CALL(accept), {kBadFd, 0, 0}, false},
    {CALL(accept4), {kBadFd, 0, 0, 0}, false},
    {CALL(truncate), {kEmpty, 0}, false},
    {CALL(mknodat), {AT_FDCWD, kEmpty, 0, 0}, false},
    {CALL(linkat), {AT_FDCWD, kEmpty, AT_FDCWD, kEmpty, 0}, false},
    {CALL(symlinkat), {kEmpty, AT_FDCWD, kEmpty}, false},
    {CALL(fchmod), {kBadFd, 0}, false},
    {CALL(fchmodat), {AT_FDCWD, kEmpty, 0}, false},
    {"fchmodat2", 452, {AT_FDCWD, kEmpty, 0, 0}, false},  // numbered alike everywhere, newer than the headers
    {CALL(fchown), {kBadFd, 0, 0}, false},
    {CALL(fchownat), {AT_FDCWD, kEmpty, 0, 0, 0}, false},
    {CALL(setxattr), {kEmpty, kXattr, 0, 0, 0}, false},
    {CALL(lsetxattr), {kEmpty, kXattr, 0, 0, 0}, false},
    {CALL(fsetxattr), {kBadFd, kXattr, 0, 0, 0}, false},
    {"setxattrat", 463, {AT_FDCWD, kEmpty, 0, kXattr, 0}, false},
// The calls that only some architectures have.
#ifdef SYS_mknod
    {CALL(mknod), {kEmpty, 0, 0}, false},
#endif
#ifdef SYS_link
    {CALL(link), {kEmpty, kEmpty}, false},
#endif
#ifdef SYS_symlink
    {CALL(symlink), {kEmpty, kEmpty}, false},
#endif
#ifdef SYS_chmod
    {CALL(chmod), {kEmpty, 0}, false},
#endif
#ifdef SYS_chown
    {CALL(chown), {kEmpty, 0, 0}, false},
#endif
#ifdef SYS_lchown
    {CALL(lchown), {kEmpty, 0, 0}, false},
#endif
};
#undef CALL
constexpr size_t kDeniedCount = sizeof kDeniedCases / sizeof kDeniedCases[0];

int CallErrno(const DeniedCase& c) {
  return Errno(syscall(c.nr, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]));
}

TEST(Confine, EveryDeniedCallAnswersEperm) {
  const KernelSupport kernel = ProbeKernel();
  if (!kernel.seccomp) GTEST_SKIP() << "the kernel offers no seccomp";
  const ConfinePolicy policy;
  int fds[2];
  ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int errnos[2][kDeniedCount];
    for (size_t i = 0; i < kDeniedCount; ++i) errnos[0][i] = CallErrno(kDeniedCases[i]);
    const bool loaded = Confine(policy, KernelSupport{0, true}).seccomp;
    for (size_t i = 0; i < kDeniedCount; ++i) errnos[1][i] = CallErrno(kDeniedCases[i]);
    const bool sent = write(fds[1], errnos, sizeof errnos) == static_cast<ssize_t>(sizeof errnos);
    _exit(loaded && sent ? 0 : 1);
  }
  close(fds[1]);
  int errnos[2][kDeniedCount];
  const ssize_t got = read(fds[0], errnos, sizeof errnos);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the filter did not load";
  ASSERT_EQ(static_cast<ssize_t>(sizeof errnos), got);
  for (size_t i = 0; i < kDeniedCount; ++i) {
    const DeniedCase& c = kDeniedCases[i];
    SCOPED_TRACE(c.name);
    // A process that may not make the call at all (mount without privilege) proves nothing.
    if (errnos[0][i] == EPERM) continue;
    const bool kept = c.sanitizer_call && KeepsSanitizerCalls();
    EXPECT_EQ(std::strerror(kept ? errnos[0][i] : EPERM), std::string(std::strerror(errnos[1][i])));
  }
}

#if defined(__x86_64__)
// getpid through the i386 convention (int 0x80, call 20); the kernel's answer, a negative errno
// included.
long I386Getpid() {
  long rc = 20;
  asm volatile("int $0x80" : "+a"(rc) : : "memory");
  return rc;
}

// The other conventions of an x86-64 kernel must not walk around the deny list: under the
// filter every call through them answers EPERM, whether or not the kernel offers them.
TEST(Confine, OtherCallConventionsAnswerEperm) {
  if (!ProbeKernel().seccomp) GTEST_SKIP() << "the kernel offers no seccomp";
  const ConfinePolicy policy;
  const std::vector<int> got =
      ErrnosConfined(policy, {
                                 [] { return static_cast<int>(-I386Getpid()); },
                                 [] { return Errno(syscall(0x40000000L | SYS_getpid)); },  // x32
                             });
  EXPECT_EQ((std::vector<int>{EPERM, EPERM}), got);
}
#endif

}  // namespace
