// cmd/main.cc - program entry: parse, then print and exit, or run the passes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/driver.h"
#include "cmd/options.h"
#include "confine/confine.h"
#include "report/print.h"
#include "report/retrieval.h"
#include "report/run_passes.h"

namespace {

constexpr int kOutOfMemoryStatus = 1;

// Called by operator new when an allocation fails. Throwing bad_alloc instead would
// unwind through libcurl's and gumbo's C frames or into a noexcept function and end
// in an abort; exiting here leaves every report file as the last complete write left
// it, each block of it already printed. Plain write(2), as stdio may itself need memory.
[[noreturn]] void OutOfMemory() {
  static constexpr std::string_view kLine = "分配内存时出错: out of memory\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, kLine.data(), kLine.size());
  _exit(kOutOfMemoryStatus);
}

// Started with standard output closed, the first report file would get
// descriptor 1 and take in every later print. Holding the three standard
// descriptors open on /dev/null keeps prints where they are lost, as they
// would be with nothing there.
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) (void)close(null_fd);
  }
}

// What the kernel does not offer is left out silently: the run goes on as it would unconfined.
void ConfineToReports(std::span<const std::string> report_paths) {
  (void)Confine(ConfinePolicy::ForReportPaths(report_paths), ProbeKernel());
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardDescriptors();
  std::set_new_handler(&OutOfMemory);
  // Before anything else that could touch libcurl. SIGPIPE keeps its default
  // action: a closed pipe on standard output must still end the process.
  InitRetrieval();

  const std::string_view program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  const ParseOutcome parsed = ParseOptions(args);
  switch (parsed.status) {
    case ParseStatus::Error:
      Print(stderr, parsed.error + "\n");
      Print(stderr, UsageText(program_name));
      return 2;
    case ParseStatus::Help:
      Print(stderr, UsageText(program_name));
      return 0;
    case ParseStatus::Run:
      break;
  }
  RunSequence(parsed.options, PassRunners{&RunReleasesPass, &RunCommitsPass, &ConfineToReports});
  return 0;
}
