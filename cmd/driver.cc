// cmd/driver.cc - the run sequence: help decision, feed address, passes, closing.
#include "cmd/driver.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "report/print.h"

namespace {

constexpr std::string_view kReleasesSuffix = "/releases.atom";
constexpr std::string_view kCommitsSuffix = "/commits.atom";

std::string WithSuffix(std::string_view address, std::string_view suffix) {
  std::string out(address);
  // One slash only: "a//" becomes "a/" followed by the suffix.
  if (!out.empty() && out.back() == '/') out.pop_back();
  out += suffix;
  return out;
}

}  // namespace

std::string CompleteFeedAddress(std::string_view repo_url, bool releases, bool commits, bool all) {
  if (repo_url.ends_with(kReleasesSuffix) || repo_url.ends_with(kCommitsSuffix)) {
    return std::string(repo_url);
  }
  if (releases || all) return WithSuffix(repo_url, kReleasesSuffix);
  if (commits) return WithSuffix(repo_url, kCommitsSuffix);
  return std::string(repo_url);
}

std::string_view HelpText() {
  return "使用说明：\n"
         "  -u    指定 GitHub 仓库链接（必填项）\n"
         "  -r    解析版本记录 releases.atom\n"
         "  -c    解析提交记录 commits.atom\n"
         "  -all  同时解析 releases.atom 和 commits.atom\n"
         "  -n    指定检查的数量，默认为 1\n"
         "  -o    指定输出文件的目录路径（发布版本为releases.atom 提交记录为commits.atom）\n";
}

void PrintHelp() { Print(stdout, HelpText()); }

void RunSequence(Options options, const PassRunners& passes) {
  if (options.RepoURL.empty()) {
    PrintHelp();
    return;
  }
  // Completed before the default applies: with no pass option on the command
  // line the address stays as typed.
  const std::string feed_address =
      CompleteFeedAddress(options.RepoURL, options.Releases, options.Commits, options.All);
  if (!options.Releases && !options.Commits && !options.All) options.Releases = true;
  const bool run_releases = options.Releases || options.All;
  const bool run_commits = options.Commits || options.All;

  // Before the first connection: from here on the run reads documents from outside.
  if (passes.confine) {
    std::vector<std::string> report_paths;
    if (run_releases) report_paths.push_back(ReleasesReportPath(options.OutputDir));
    if (run_commits) report_paths.push_back(CommitsReportPath(options.OutputDir));
    passes.confine(report_paths);
  }

  std::optional<ReportFile> releases_file;
  std::optional<ReportFile> commits_file;
  bool failed = false;
  if (run_releases) {
    PassOutcome outcome = passes.releases(feed_address, options.Count, options.OutputDir);
    failed = !outcome.Ok();
    if (!failed) releases_file = std::move(outcome.file);
  }
  if (!failed && run_commits) {
    PassOutcome outcome = passes.commits(feed_address, options.Count, options.OutputDir);
    if (outcome.Ok()) commits_file = std::move(outcome.file);
  }
  if (commits_file) commits_file->Close();
  if (releases_file) releases_file->Close();
}
