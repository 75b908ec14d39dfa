// tests/support/process.cc - fork, exec and capture, with a kill on time-out.
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

// Runs a program as a child process and gathers its output, exit status or signal in one result.
// The environment, argument arrays and mount targets are built first, then the child redirects its
// streams, sets itself up and calls execve. A close-on-exec status pipe tells the parent how that
// went: end of file after a good exec, or the failed step and its errno. The parent then drains
// both output pipes until they close or the time-out runs out, and reaps the child.
// TrustNamespaceAvailable uses the same path to probe for mount support.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSystemCertDir = "/etc/ssl/certs";

// What the child reports through its status pipe when a step before exec fails.
enum ChildStep : int { kStepChdir = 1, kStepUnshare, kStepPrivate, kStepBind, kStepLimit, kStepExec };

const char* StepName(int step) {
  switch (step) {
    case kStepChdir:
      return "chdir";
    case kStepUnshare:
      return "unshare(CLONE_NEWNS)";
    case kStepPrivate:
      return "mount --make-rprivate /";
    case kStepBind:
      return "mount --bind";
    case kStepLimit:
      return "setrlimit(RLIMIT_AS)";
    case kStepExec:
      return "execve";
  }
  return "start";
}

// Runs only in the forked child. errno is copied into the report before write can change it, and
// _exit skips the exit handlers and stdio buffers inherited from the test process. A missing
// program, for example, sends {6, ENOENT}, which the parent turns into "execve: No such file or
// directory", with exit code 127.
[[noreturn]] void ChildFail(int status_fd, int step) {
  const int report[2] = {step, errno};
  // Nothing useful can be done if the parent cannot hear about it.
  [[maybe_unused]] ssize_t ignored = write(status_fd, report, sizeof report);
  _exit(127);
}

// Inherited entries named in either unset_env or env are left out, then the env pairs are
// appended, so an override never stands beside the old value. A name in both lists therefore ends
// up set. Names end at the first '=': "A=b=c" is matched as "A".
std::vector<std::string> MergedEnvironment(const ProcessOptions& options) {
  std::vector<std::string> out;
  auto dropped = [&options](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    for (const std::string& n : options.unset_env) {
      if (n == name) return true;
    }
    for (const auto& [n, v] : options.env) {
      if (n == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!dropped(*e)) out.emplace_back(*e);
  }
  for (const auto& [name, value] : options.env) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

ProcessResult RunProcess(const ProcessOptions& options) {
  ProcessResult result;
  if (options.argv.empty()) {
    result.error = "no program given";
    return result;
  }
  // Everything the child needs is built before fork: between fork and exec it may only
  // make system calls, since other threads (test servers) may hold locks.
  std::vector<std::string> env_strings = MergedEnvironment(options);
  // These arrays hold pointers into options.argv and env_strings, so neither may change or go away
  // before execve. Both must end with a null pointer.
  std::vector<char*> argv, envp;
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> etc_targets;
  for (const std::string& file : options.etc_files) {
    // Only the last path component counts: "/tmp/x/hosts" is mounted over "/etc/hosts". Index i
    // here matches index i in options.etc_files.
    etc_targets.push_back("/etc/" + std::filesystem::path(file).filename().string());
  }

  int out_pipe[2], err_pipe[2], status_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(status_pipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    result.error = std::string("fork: ") + std::strerror(errno);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], status_pipe[0], status_pipe[1]}) {
      close(fd);
    }
    return result;
  }
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    // The copies made by dup2 lack the close-on-exec flag, so descriptors 1 and 2 survive execve
    // while the original pipe ends close.
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Comes before the mounts and execve, so relative paths in trust_dir, etc_files and argv[0]
    // are resolved from the new directory.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) ChildFail(status_pipe[1], kStepChdir);
    if (!options.trust_dir.empty() || !options.etc_files.empty()) {
      if (unshare(CLONE_NEWNS) != 0) ChildFail(status_pipe[1], kStepUnshare);
      // Private first, so that the bind mounts below never propagate back to the host.
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        ChildFail(status_pipe[1], kStepPrivate);
      }
      if (!options.trust_dir.empty() &&
          mount(options.trust_dir.c_str(), kSystemCertDir, nullptr, MS_BIND, nullptr) != 0) {
        ChildFail(status_pipe[1], kStepBind);
      }
      for (size_t i = 0; i < etc_targets.size(); ++i) {
        if (mount(options.etc_files[i].c_str(), etc_targets[i].c_str(), nullptr, MS_BIND, nullptr) != 0) {
          ChildFail(status_pipe[1], kStepBind);
        }
      }
    }
    // Set last, so the limit does not burden the earlier steps; it stays in force across execve.
    // Soft and hard limits are equal.
    if (options.address_space_limit != 0) {
      const rlimit limit{options.address_space_limit, options.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) ChildFail(status_pipe[1], kStepLimit);
    }
    // execve does not search PATH and returns only on failure, so reaching the next line means the
    // program did not start.
    execve(argv[0], argv.data(), envp.data());
    ChildFail(status_pipe[1], kStepExec);
  }
  // The parent must drop its write ends, or its reads would never see end of file, starting with
  // the status pipe below.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(status_pipe[1]);

  // The status pipe closes on exec; data in it means a step before exec failed.
  int report[2] = {0, 0};
  ssize_t got;
  do {
    got = read(status_pipe[0], report, sizeof report);
  } while (got < 0 && errno == EINTR);
  close(status_pipe[0]);
  if (got == sizeof report) {
    result.error = std::string(StepName(report[0])) + ": " + std::strerror(report[1]);
  }

  // The clock starts once the status pipe has closed, so setup before exec does not use up the
  // time-out.
  const auto deadline = Clock::now() + options.timeout;
  std::string* sinks[2] = {&result.out, &result.err};
  // Both pipes are watched together: reading one to its end first could leave the child blocked on
  // the other once that was full.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  bool killed = false;
  auto kill_deadline = Clock::time_point::max();
  while (open_count > 0) {
    const auto now = Clock::now();
    if (!killed && now >= deadline) {
      kill(pid, SIGKILL);
      killed = true;
      result.timed_out = true;
      // Whatever still holds the pipes after the kill gets a moment, not forever.
      kill_deadline = now + std::chrono::seconds(2);
    }
    if (now >= kill_deadline) break;
    const auto wait_until = killed ? kill_deadline : deadline;
    // The cast rounds down, so one millisecond is added: with 0.4 ms left, poll waits 1 ms instead
    // of spinning with a zero wait. The result is capped at 1000 ms, which also keeps it within
    // int.
    const auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait_until - now).count() + 1;
    const int n = poll(fds, 2, static_cast<int>(std::min<long long>(wait_ms, 1000)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // poll ignores negative descriptors, so setting fd to -1 below retires a finished pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        sinks[i]->append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  // Collects the exit status, so the child does not remain as a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The probe runs once per test process and its answer is kept in the static string; later calls
// only copy it out. An empty reason means available, and why may be null.
bool TrustNamespaceAvailable(std::string* why) {
  static const std::string reason = [] {
    if (geteuid() != 0) return std::string("needs root for a private mount namespace");
    ProcessOptions probe;
    probe.argv = {"/bin/true"};
    probe.trust_dir = kSystemCertDir;  // bound onto itself: changes nothing
    probe.timeout = std::chrono::seconds(10);
    const ProcessResult r = RunProcess(probe);
    if (!r.error.empty()) return "mount namespace unavailable: " + r.error;
    if (r.exit_code != 0) return std::string("mount namespace probe failed");
    return std::string();
  }();
  if (why) *why = reason;
  return reason.empty();
}

int OpenCount(const std::string& path) {
  int count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // Compares link text, so path must be spelled as the kernel reports it: absolute, with
    // symbolic links resolved. A descriptor that vanishes during the scan yields an error code and
    // an empty path instead of an exception.
    if (std::filesystem::read_symlink(fd.path(), ec) == path) ++count;
  }
  return count;
}
