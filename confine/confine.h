// confine/confine.h - the run's confinement: once it reads documents, it writes its report files alone.
// Best effort: what the kernel, a container or a tool (valgrind, qemu-user) does not offer is left
// out silently; nothing the run prints, writes or returns changes because of it.
// Build the policy before confining, and confine while the process has one thread: the kernel
// binds the calling thread and the threads it starts afterwards, none that runs already.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// What the running kernel offers; a mechanism it lacks reads as 0 or false, never as a failure.
struct KernelSupport {
  int landlock_abi = 0;  // the highest Landlock ABI, 0 for none
  bool seccomp = false;  // seccomp filters that answer with an errno can be loaded
};

/// Asks the kernel; a refusal or an unknown call means the mechanism is absent.
KernelSupport ProbeKernel();

/// The places a confined run may still write, held open (O_PATH) from before confinement.
class ConfinePolicy {
 public:
  /// The policy of a run that creates or empties exactly `report_paths`, each as the report code
  /// opens it (links followed); a path no open could create or write gets no rule, so that its open
  /// fails as it does unconfined.
  static ConfinePolicy ForReportPaths(std::span<const std::string> report_paths);

  ConfinePolicy() = default;
  ConfinePolicy(ConfinePolicy&& other) noexcept;
  ConfinePolicy& operator=(ConfinePolicy&& other) noexcept;
  ConfinePolicy(const ConfinePolicy&) = delete;
  ConfinePolicy& operator=(const ConfinePolicy&) = delete;
  ~ConfinePolicy();

  enum class Reach {
    kFile,     // an existing file or device: written and emptied, nothing else
    kBeneath,  // a missing report's directory: a regular file may be created beneath it
  };
  struct Rule {
    int fd = -1;  // O_PATH, closed with the policy
    Reach reach = Reach::kFile;
  };
  /// The rules, one per place, in the order of the paths.
  const std::vector<Rule>& rules() const { return rules_; }

 private:
  void AddReportPath(const std::string& path);
  void Add(int fd, Reach reach);
  void Close();

  std::vector<Rule> rules_;
};

/// What Confine put in place: 0 and false where a mechanism was left out.
struct Confinement {
  int landlock_abi = 0;  // the Landlock ABI of the ruleset in force, 0 for none
  bool seccomp = false;  // the deny list is loaded
};

/// Confines the calling process under `policy`, using no more than `kernel` says it offers; a step
/// the kernel refuses is left out and the process goes on as it was.
Confinement Confine(const ConfinePolicy& policy, const KernelSupport& kernel);

/// True in builds whose sanitizer runtime traces the process (ptrace) and starts its symbolizer
/// (exec): those calls stay allowed there and everything else is the same.
bool KeepsSanitizerCalls();
