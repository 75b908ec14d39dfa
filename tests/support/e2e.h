// tests/support/e2e.h - end-to-end cases as table rows, run against the real binary.
// A row says what a fresh loopback server answers, how the binary is started, and what must be
// seen afterwards: both streams, the exit status, its directory's files and the server's requests.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/process.h"

// Placeholders, expanded in every text of a case: routes (target, status, headers, body, raw),
// program, shell, arguments, environment values, given files and link targets, the expected
// streams, files, request targets and header values.
//   {base}     the server's base URL: "http://127.0.0.1:PORT", "https://..." when it serves TLS
//   {host}     "127.0.0.1:PORT" of the server; {port} the PORT alone
//   {dead}     "127.0.0.1:PORT" of a port that refuses connections; {dead_port} the PORT alone
//   {dir}      the run's working directory: absolute, fresh and empty, no trailing slash
//   {program}  the program's path as started (argv[0]), e.g. for "Usage of {program}:"

/// Something put on disk before the run, relative to its working directory.
struct E2eGiven {
  enum Kind { kFile, kDir, kLink, kFifo, kSocket };
  Kind kind = kFile;
  std::string path = "";
  std::string content = "";  // a file's bytes, or where a link points
};
/// A file holding `content`.
E2eGiven GivenFile(std::string path, std::string content);
/// An empty directory.
E2eGiven GivenDir(std::string path);
/// A symbolic link to `target`.
E2eGiven GivenLink(std::string path, std::string target);
/// A named pipe (FIFO); afterwards it must still be one, and is never opened.
E2eGiven GivenFifo(std::string path);
/// The file of a Unix socket that nothing listens on; afterwards it must still be one.
E2eGiven GivenSocket(std::string path);

/// A path expected after the run, relative to its working directory.
struct E2eFile {
  std::string path = "";
  std::optional<std::string> content = std::nullopt;  // the exact bytes; nullopt: must not exist
};

/// One request the server must have received.
struct E2eRequest {
  std::string target = "";  // as received, query included
  /// Header fields: the value the first field of that name must have (trimmed), or nullopt
  /// when no field of that name may be present.
  std::vector<std::pair<std::string, std::optional<std::string>>> headers = {};
  /// When set: every header line exactly as received, sorted.
  std::optional<std::vector<std::string>> header_lines = std::nullopt;
};

/// How the server listens.
enum class E2eServe {
  kHttp,
  kHttps,          // with a certificate of the test CA
  kHttpsStranger,  // with a certificate of a CA that nobody trusts
};

/// What the binary trusts.
enum class E2eTrust {
  kSystem,            // the machine's trust store
  kTestCa,            // the test CA alone; the case is skipped where that cannot be arranged
  kTestCaIfPossible,  // the test CA alone where that can be arranged, else the machine's store
};

/// A finished run, for checks a table cannot state.
struct E2eRun {
  const ProcessResult& result;
  const HttpServer& server;
  const std::string& dir;  // the run's working directory
};

// AddressSanitizer reserves terabytes of address space at start-up, so a sanitized binary cannot
// run under any address-space limit that proves a point about memory: such rows skip there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

/// One row: what the server answers, how the binary is started, what must be seen.
struct E2eCase {
  std::string name = "";
  // What the server answers: each target with its response; other targets get a 404.
  std::vector<std::pair<std::string, ScriptedResponse>> routes = {};
  E2eServe serve = E2eServe::kHttp;
  HttpServerOptions server = {};  // certificate and key are filled in for TLS
  // How the binary is started, in a fresh working directory.
  std::vector<std::string> args = {};  // after the program's name
  std::vector<E2eGiven> given = {};    // on disk before the run
  std::vector<std::pair<std::string, std::string>> env = {};
  E2eTrust trust = E2eTrust::kSystem;
  /// When set, the binary's /etc/hosts holds this text alone and names are looked up there
  /// alone, never in the DNS (a private mount namespace); the case is skipped where that cannot
  /// be arranged.
  std::string hosts = "";
  std::string program = "";  // "" runs the built binary
  /// When set, runs `/bin/bash -c shell PROGRAM ARGS...`, so "$0" "$@" is the run.
  std::string shell = "";
  rlim_t address_space_limit = 0;  // bytes, RLIMIT_AS of the child; 0 for none
  std::chrono::milliseconds timeout{30000};
  // What must be seen.
  std::string out = "";       // standard output, exactly
  std::string err = "";       // standard error, exactly
  int status = 0;             // the exit status; -1 when a signal ends the process
  int signal = 0;             // the signal that ends it, 0 for none
  bool elapsed_as_n = false;  // libcurl's elapsed times in the streams read "N ms", "N milliseconds"
  /// The working directory afterwards: these paths as given here, every other given path
  /// unchanged, and nothing else at all.
  std::vector<E2eFile> files = {};
  /// When set: every request the server received, in order.
  std::optional<std::vector<E2eRequest>> requests = std::nullopt;
  std::optional<int> connections = std::nullopt;  // connections the server accepted
  std::function<void(const E2eRun&)> check = nullptr;
};

/// Runs one case and reports every difference as a test failure.
void RunE2eCase(const E2eCase& c);

/// Runs each case under a SCOPED_TRACE of its name.
void RunE2eCases(std::span<const E2eCase> cases);

/// The pass headers as the binary prints them.
inline constexpr std::string_view kReleasesHeader = "=== 发布版本信息 ===\n";
inline constexpr std::string_view kCommitsHeader = "=== 提交记录信息 ===\n";

/// The parts, one after the other.
std::string Cat(std::initializer_list<std::string_view> parts);

/// A 200 answer carrying `body` as application/atom+xml in UTF-8.
ScriptedResponse AtomResponse(std::string_view body);

/// Requests with these targets, in this order, and nothing else checked.
std::vector<E2eRequest> Targets(std::initializer_list<std::string_view> targets);
