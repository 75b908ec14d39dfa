// tests/cli_test.cc - the real binary on argument lists that never reach the network.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/paths.h"

namespace {

struct RunResult {
  std::string out, err;
  int status = -1;  // exit status, or -1 when the process did not exit normally
};

// Runs the binary as `argv0` with `args` in `cwd`, killing it after `timeout`.
RunResult RunBinary(const std::string& argv0, const std::vector<std::string>& args, const std::string& cwd,
              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  RunResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return result;
  }
  const std::string binary = RepofeedBinary();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  bool timed_out = false;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  if (timed_out) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "timed out";
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  return result;
}

constexpr std::string_view kHelp =
    "使用说明：\n"
    "  -u    指定 GitHub 仓库链接（必填项）\n"
    "  -r    解析版本记录 releases.atom\n"
    "  -c    解析提交记录 commits.atom\n"
    "  -all  同时解析 releases.atom 和 commits.atom\n"
    "  -n    指定检查的数量，默认为 1\n"
    "  -o    指定输出文件的目录路径（发布版本为releases.atom 提交记录为commits.atom）\n";

std::string Usage(std::string_view program) {
  return "Usage of " + std::string(program) +
         ":\n"
         "  -all\n"
         "    \t同时解析 releases.atom 和 commits.atom\n"
         "  -c\t解析提交记录 commits.atom\n"
         "  -n int\n"
         "    \t指定检查的数量 (default 1)\n"
         "  -o string\n"
         "    \t指定输出文件的目录路径（文件夹）\n"
         "  -r\t解析版本记录 releases.atom\n"
         "  -u string\n"
         "    \t指定 GitHub 仓库链接（必填项）\n";
}

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cli_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(CliTest, OptionsHelpAndErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string want_out, want_err;
    int want_status;
  };
  const std::string help(kHelp);
  const std::string usage = Usage("repofeed");
  const auto error = [&usage](std::string line) { return line + "\n" + usage; };
  const Case kCases[] = {
      // Built-in help: no address, whatever else is given.
      {{}, help, "", 0},
      {{"-u="}, help, "", 0},
      {{"-u", ""}, help, "", 0},
      {{"-r", "-n", "5"}, help, "", 0},
      {{"-all", "-o", "out", "-n=0x10"}, help, "", 0},
      {{"-n", "2147483647"}, help, "", 0},
      {{"-n", "-2147483648"}, help, "", 0},
      {{"-n", "1_000", "-c=false"}, help, "", 0},
      {{"-r", "false", "-u", "https://h/o/p"}, help, "", 0},  // "false" ends parsing
      {{"extra", "-u", "https://h/o/p"}, help, "", 0},
      {{"-", "-u", "https://h/o/p"}, help, "", 0},
      {{"--", "-u", "https://h/o/p"}, help, "", 0},
      {{"-u", "https://h/o/p", "-u="}, help, "", 0},  // the last value counts
      // Help requests: usage listing on standard error.
      {{"-h"}, "", usage, 0},
      {{"-help"}, "", usage, 0},
      {{"--h"}, "", usage, 0},
      {{"--help=yes"}, "", usage, 0},
      {{"-u", "https://h/o/p", "-h"}, "", usage, 0},
      // Errors: the error line, then the usage listing, status 2.
      {{"-x"}, "", error("flag provided but not defined: -x"), 2},
      {{"-u", "https://h/o/p", "--x=1"}, "", error("flag provided but not defined: -x"), 2},
      {{"---u", "a"}, "", error("bad flag syntax: ---u"), 2},
      {{"-=r"}, "", error("bad flag syntax: -=r"), 2},
      {{"-u"}, "", error("flag needs an argument: -u"), 2},
      {{"-r", "-n"}, "", error("flag needs an argument: -n"), 2},
      {{"-o"}, "", error("flag needs an argument: -o"), 2},
      {{"-r=yes"}, "", error("invalid boolean value \"yes\" for -r: parse error"), 2},
      {{"-all="}, "", error("invalid boolean value \"\" for -all: parse error"), 2},
      {{"-n", "abc"}, "", error("invalid value \"abc\" for flag -n: parse error"), 2},
      {{"-n", "3000000000"}, "", error("invalid value \"3000000000\" for flag -n: value out of range"), 2},
      {{"-n", "2147483648"}, "", error("invalid value \"2147483648\" for flag -n: value out of range"), 2},
      {{"-n", "-2147483649"}, "", error("invalid value \"-2147483649\" for flag -n: value out of range"), 2},
      {{"-n=1__0"}, "", error("invalid value \"1__0\" for flag -n: parse error"), 2},
      {{"-n", "08"}, "", error("invalid value \"08\" for flag -n: parse error"), 2},
      {{"-n", "\t\"7\xc3"}, "", error("invalid value \"\\t\\\"7\\xc3\" for flag -n: parse error"), 2},
      {{"-u", "https://h/o/p", "-n", "x", "-c"}, "", error("invalid value \"x\" for flag -n: parse error"), 2},
  };
  for (const Case& c : kCases) {
    std::string name;
    for (const std::string& a : c.args) name += "[" + a + "] ";
    SCOPED_TRACE(name);
    const RunResult got = RunBinary("repofeed", c.args, dir_);
    EXPECT_EQ(c.want_out, got.out);
    EXPECT_EQ(c.want_err, got.err);
    EXPECT_EQ(c.want_status, got.status);
    EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "the run wrote to its working directory";
  }
}

TEST_F(CliTest, UsageNamesTheProgramAsInvoked) {
  for (const std::string argv0 : {"./build/repofeed", "/usr/local/bin/rf", "名前", ""}) {
    SCOPED_TRACE(argv0);
    const RunResult got = RunBinary(argv0, {"-help"}, dir_);
    EXPECT_EQ("", got.out);
    EXPECT_EQ(Usage(argv0), got.err);
    EXPECT_EQ(0, got.status);
  }
}

}  // namespace
