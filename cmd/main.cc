// cmd/main.cc - program entry: parse, then print and exit, or run the passes.
#include <curl/curl.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "cmd/driver.h"
#include "cmd/options.h"
#include "report/passes.h"

namespace {

void WriteStderr(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

int main(int argc, char** argv) {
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
