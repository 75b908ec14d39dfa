// cmd/main.cc - program entry: parse, then print and exit, or run the passes.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cmd/driver.h"
#include "cmd/options.h"
#include "report/passes.h"

namespace {

void WriteStderr(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stderr); }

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

}  // namespace

int main(int argc, char** argv) {
  KeepStandardDescriptors();
  // Before anything else that could touch libcurl. SIGPIPE keeps its default
  // action: a closed pipe on standard output must still end the process.
  curl_global_init(CURL_GLOBAL_DEFAULT);

  const std::string_view program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  const ParseOutcome parsed = ParseOptions(args);
  switch (parsed.status) {
    case ParseStatus::Error:
      WriteStderr(parsed.error + "\n");
      WriteStderr(UsageText(program_name));
      return 2;
    case ParseStatus::Help:
      WriteStderr(UsageText(program_name));
      return 0;
    case ParseStatus::Run:
      break;
  }
  RunSequence(parsed.options, PassRunners{&RunReleasesPass, &RunCommitsPass});
  return 0;
}
