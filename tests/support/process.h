// tests/support/process.h - runs a program as a child process for the end-to-end tests.
// Captures its standard output, standard error and how it ended; a time-out kills it.
// It can run in a private mount namespace whose /etc/ssl/certs trusts a test CA alone, or whose
// /etc holds files of the test's own (hosts, nsswitch.conf).
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

struct ProcessOptions {
  std::vector<std::string> argv;                         // argv[0] is the program's path
  std::string cwd;                                       // "" keeps the test's working directory
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the test's environment
  std::vector<std::string> unset_env;                    // removed from it
  /// When set, the child sees this directory at /etc/ssl/certs; nothing changes for the test.
  std::string trust_dir;
  /// Files the child sees in /etc in place of the ones of the same names, which must exist;
  /// nothing changes for the test.
  std::vector<std::string> etc_files;
  rlim_t address_space_limit = 0;  // bytes, the child's RLIMIT_AS; 0 leaves the test's own
  std::chrono::milliseconds timeout{30000};
};

struct ProcessResult {
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error
  int exit_code = -1;      // the exit status when it exited, else -1
  int signal = 0;          // the signal that ended it, else 0
  bool timed_out = false;  // it was killed when the time-out ran out
  std::string error;       // why it could not be started; "" when it ran
};

/// Starts the program with standard input from /dev/null and waits for it to end.
ProcessResult RunProcess(const ProcessOptions& options);

/// How many descriptors of the calling process refer to `path`: a test's check that a file
/// it handed to the code under test was closed, and closed once.
int OpenCount(const std::string& path);

/// Whether ProcessOptions::trust_dir and etc_files work on this machine (root, mount
/// namespaces); else false with the reason in *why.
bool TrustNamespaceAvailable(std::string* why);
