// confine/confine.cc - the policy, then Landlock and seccomp as the kernel offers them.
#include "confine/confine.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

// The kernel headers of Debian 12 stop at Landlock ABI 2; the later rights have these values
// on every kernel that knows them.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#endif

namespace {

#if defined(REPOFEED_CONFINE_SANITIZER_CALLS)
constexpr bool kSanitizerCalls = true;
#else
constexpr bool kSanitizerCalls = false;
#endif

struct FsRights {
  int abi;  // the Landlock ABI that introduced them
  uint64_t rights;
};

struct DeniedCalls {
  bool sanitizer_calls;  // kept in builds whose sanitizer runtime makes them
  std::initializer_list<const char*> names;
};

// ---------------------------------------------------------------------------------------------
// The policy. Reading stays allowed everywhere: the trust store, OpenSSL's configuration, zone
// files and the resolver's files are wherever the system keeps them.

// Landlock refuses these everywhere but where a rule below grants them.
constexpr FsRights kHandledFs[] = {
    {1, LANDLOCK_ACCESS_FS_EXECUTE},                                       // start no program
    {1, LANDLOCK_ACCESS_FS_WRITE_FILE},                                    // write the report files alone
    {1, LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR},   // remove or rename nothing
    {1, LANDLOCK_ACCESS_FS_MAKE_REG},                                      // create a missing report alone
    {1, LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_SYM |        // make no directory, link,
            LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_SOCK |  // pipe, socket or device
            LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK},
    {2, LANDLOCK_ACCESS_FS_REFER},      // move or link nothing into another directory
    {3, LANDLOCK_ACCESS_FS_TRUNCATE},   // empty the report files alone
    {5, LANDLOCK_ACCESS_FS_IOCTL_DEV},  // a device opened later (a report on /dev/null) is only written
};
// An existing report, or the file or device its links lead to: written and emptied, alone.
constexpr uint64_t kFileRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;
// A missing report is created in its directory; Landlock grants by hierarchy, so the
// directory's other files may be written too.
constexpr uint64_t kBeneathRights = LANDLOCK_ACCESS_FS_MAKE_REG | kFileRights;
// From ABI 4, no TCP port is bound: nothing listens for whoever took the run over. Connecting
// is not handled, so it stays open to every port: a redirect may lead anywhere.
constexpr uint64_t kHandledNet = LANDLOCK_ACCESS_NET_BIND_TCP;

// seccomp answers these with EPERM. A deny list: glibc, libcurl's resolver thread (clone3) and
// OpenSSL's lazy lookups keep every other call; bind stays, for glibc's netlink socket.
constexpr DeniedCalls kDenied[] = {
    {true, {"execve", "execveat", "ptrace"}},               // start and trace nothing
    {false, {"process_vm_readv", "process_vm_writev"}},     // reach into no other process
    {false, {"mount", "umount2", "pivot_root", "chroot"}},  // keep the file system's shape and root
    // The same through the newer mount calls, for a kernel without Landlock to refuse them.
    {false, {"open_tree", "move_mount", "fsopen", "fsconfig", "fsmount", "fspick", "mount_setattr"}},
    {false, {"listen", "accept", "accept4"}},  // serve nothing, also before Landlock ABI 4
    // Empty nothing by name: a report is emptied through its descriptor. Before ABI 3
    // Landlock has no right for it.
    {false, {"truncate"}},
    // Make no device or pipe, nor a second name for a file: Landlock allows a hard link
    // wherever a missing report may be created.
    {false, {"mknod", "mknodat", "link", "linkat", "symlink", "symlinkat"}},
    // No permission, owner or extended attribute changes: no Landlock right covers them.
    {false, {"chmod", "fchmod", "fchmodat", "fchmodat2", "chown", "fchown", "lchown", "fchownat"}},
    {false, {"setxattr", "lsetxattr", "fsetxattr", "setxattrat"}},
};
// The calls above that an older libseccomp cannot name, numbered alike on every architecture.
constexpr std::pair<std::string_view, int> kUnnamedCalls[] = {{"fchmodat2", 452}, {"setxattrat", 463}};

// ---------------------------------------------------------------------------------------------

// Landlock's attribute as ABI 4 reads it; Debian 12's header has the first member alone.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
};

constexpr int kLinkHops = 40;  // the kernel's own limit on links followed in one path

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

uint64_t HandledFs(int abi) {
  uint64_t handled = 0;
  for (const FsRights& r : kHandledFs) {
    if (r.abi <= abi) handled |= r.rights;
  }
  // The symbolizer is started with exec, which Landlock would refuse as surely as seccomp.
  if (kSanitizerCalls) handled &= ~static_cast<uint64_t>(LANDLOCK_ACCESS_FS_EXECUTE);
  return handled;
}

bool RestrictFiles(const ConfinePolicy& policy, int abi) {
  const RulesetAttr attr{HandledFs(abi), abi >= 4 ? kHandledNet : 0};
  // An older kernel takes the first member alone; a newer one reads no further than told.
  const size_t size = abi >= 4 ? sizeof attr : sizeof attr.handled_access_fs;
  const long ruleset = syscall(SYS_landlock_create_ruleset, &attr, size, 0U);
  if (ruleset < 0) return false;
  const int fd = static_cast<int>(ruleset);
  bool ok = true;
  for (const ConfinePolicy::Rule& rule : policy.rules()) {
    const uint64_t rights = rule.reach == ConfinePolicy::Reach::kFile ? kFileRights : kBeneathRights;
    const landlock_path_beneath_attr beneath{rights & attr.handled_access_fs, rule.fd};
    if (syscall(SYS_landlock_add_rule, fd, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0U) != 0) {
      // A ruleset without the rule would refuse the report file: better none at all.
      ok = false;
      break;
    }
  }
  ok = ok && syscall(SYS_landlock_restrict_self, fd, 0U) == 0;
  (void)close(fd);
  return ok;
}

bool LoadDenyList() {
  const std::unique_ptr<void, void (*)(scmp_filter_ctx)> ctx(seccomp_init(SCMP_ACT_ALLOW), &seccomp_release);
  if (ctx == nullptr) return false;
  // The machine's other system call conventions (i386, x32) would walk around the list;
  // a run never uses them.
  if (seccomp_attr_set(ctx.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM)) != 0) return false;
  for (const DeniedCalls& group : kDenied) {
    if (kSanitizerCalls && group.sanitizer_calls) continue;
    for (const char* name : group.names) {
      int nr = seccomp_syscall_resolve_name(name);
      for (const auto& [unnamed, number] : kUnnamedCalls) {
        if (nr == __NR_SCMP_ERROR && unnamed == name) nr = number;
      }
      if (nr < 0) continue;  // not a call of this architecture
      if (seccomp_rule_add(ctx.get(), SCMP_ACT_ERRNO(EPERM), nr, 0) != 0) return false;
    }
  }
  return seccomp_load(ctx.get()) == 0;
}

}  // namespace

KernelSupport ProbeKernel() {
  KernelSupport support;
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi > 0) support.landlock_abi = static_cast<int>(std::min<long>(abi, INT_MAX));
  unsigned int action = SECCOMP_RET_ERRNO;
  support.seccomp = syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0U, &action) == 0;
  return support;
}

ConfinePolicy ConfinePolicy::ForReportPaths(std::span<const std::string> report_paths) {
  ConfinePolicy policy;
  for (const std::string& path : report_paths) policy.AddReportPath(path);
  return policy;
}

void ConfinePolicy::AddReportPath(const std::string& path) {
  // The open after confinement follows links; so does this, a hop at a time where a link
  // leads nowhere, since the open then creates the file the last link names.
  std::string target = path;
  for (int hop = 0; hop <= kLinkHops; ++hop) {
    const int fd = open(target.c_str(), O_PATH | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      // A directory, FIFO or socket is refused before or by the open itself.
      if (fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        Add(fd, Reach::kFile);
      } else {
        (void)close(fd);
      }
      return;
    }
    if (errno != ENOENT) return;
    char link[PATH_MAX];
    const ssize_t n = readlink(target.c_str(), link, sizeof link);
    if (n < 0) {
      // Missing itself: created beneath its directory, if that exists.
      const int dir = open(ParentOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) Add(dir, Reach::kBeneath);
      return;
    }
    if (n == 0 || static_cast<size_t>(n) == sizeof link) return;  // no open gets past it either
    // A relative target is read from the link's own directory.
    std::string next = link[0] == '/' ? std::string() : ParentOf(target) + '/';
    next.append(link, static_cast<size_t>(n));
    target = std::move(next);
  }
}

ConfinePolicy::ConfinePolicy(ConfinePolicy&& other) noexcept : rules_(std::exchange(other.rules_, {})) {}

ConfinePolicy& ConfinePolicy::operator=(ConfinePolicy&& other) noexcept {
  if (this != &other) {
    Close();
    rules_ = std::exchange(other.rules_, {});
  }
  return *this;
}

ConfinePolicy::~ConfinePolicy() { Close(); }

void ConfinePolicy::Add(int fd, Reach reach) { rules_.push_back(Rule{fd, reach}); }

void ConfinePolicy::Close() {
  for (const Rule& rule : rules_) (void)close(rule.fd);
  rules_.clear();
}

Confinement Confine(const ConfinePolicy& policy, const KernelSupport& kernel) {
  Confinement done;
  if (kernel.landlock_abi <= 0 && !kernel.seccomp) return done;
  // Both mechanisms need it of a process without CAP_SYS_ADMIN.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return done;
  if (kernel.landlock_abi > 0 && RestrictFiles(policy, kernel.landlock_abi)) {
    done.landlock_abi = kernel.landlock_abi;
  }
  if (kernel.seccomp && LoadDenyList()) done.seccomp = true;
  return done;
}

bool KeepsSanitizerCalls() { return kSanitizerCalls; }
