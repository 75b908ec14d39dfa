// tests/e2e_confine_test.cc - the confined binary: what a run needs still works, and it is confined.
// Every other end-to-end test runs confined as well; these cover what only they would miss.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "confine/confine.h"
#include "tests/support/e2e.h"

namespace {

// Runs the binary end to end where confinement could break it: looking up a host name, opening
// report files through unusual paths, loading zone data. The first three tests serve one small
// Atom feed, and kBlock is what it must become, on standard output and in the report file. Each
// test builds E2eCase values and hands them to RunE2eCase or RunE2eCases. One test also reads the
// process status in /proc to see the confinement in force.
constexpr std::string_view kFeed = R"(<?xml version="1.0" encoding="UTF-8"?>
<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Release notes from p</title>
  <entry>
    <updated>2024-01-31T00:05:09Z</updated>
    <link rel="alternate" type="text/html" href="https://github.com/o/p/releases/tag/v1.2.0"/>
    <title>v1.2.0</title>
    <content type="html">&lt;p&gt;Fixes&lt;/p&gt;</content>
  </entry>
</feed>
)";

// Must change together with kFeed: its 00:05:09Z is shown eight hours ahead, as 08:05:09, and the
// escaped content is decoded once. The closing empty line is part of the block.
constexpr std::string_view kBlock =
    "发布版本：v1.2.0\n"
    "发布时间：2024-01-31 08:05:09\n"
    "发布说明：<p>Fixes</p>\n"
    "版本链接：https://github.com/o/p/releases/tag/v1.2.0\n"
    "\n";

// Every other test connects to 127.0.0.1, which libcurl never resolves: this name sends the
// run through the resolver's thread and the files it reads.
TEST(E2eConfine, ResolvesAHostName) {
  const E2eCase c{
      .name = "name from /etc/hosts",
      .routes = {{"/o/p/releases.atom", AtomResponse(kFeed)}},
      .args = {"-u", "http://feeds.repofeed.invalid:{port}/o/p", "-r"},
      .hosts = "127.0.0.1 feeds.repofeed.invalid\n",
      .out = Cat({kReleasesHeader, kBlock}),
      .files = {{"releases.atom", std::string(kBlock)}},
      .requests = {{{"/o/p/releases.atom", {{"Host", "feeds.repofeed.invalid:{port}"}}}}},
  };
  RunE2eCase(c);
}

// The status of the running binary, read while its fetch stalls: the lines come out before the
// blocks, so they were read during the fetch.
TEST(E2eConfine, ConfinedDuringTheFetch) {
  // Without seccomp the status could never show mode 2, and the expected output could not be met.
  if (!ProbeKernel().seccomp) GTEST_SKIP() << "the kernel offers no seccomp";
  ScriptedResponse stalled = AtomResponse(kFeed);
  // Confinement must show in /proc within this stall, because the status lines are expected ahead
  // of kReleasesHeader. A much shorter stall would turn that order into a race.
  stalled.stall_before_headers = std::chrono::milliseconds(2000);
  // The script polls up to 100 times, 0.05 s apart, until Seccomp reads 2, the filter mode. It
  // then prints both lines whatever the loop found, so a missing filter appears as a wrong value.
  // The final wait lets the binary finish its output before the shell ends.
  const E2eCase c{
      .name = "NoNewPrivs and Seccomp",
      .routes = {{"/o/p/releases.atom", stalled}},
      .args = {"-u", "{base}/o/p", "-r"},
      .shell = R"("$0" "$@" & pid=$!
for i in $(seq 100); do grep -q '^Seccomp:[[:space:]]*2$' /proc/$pid/status && break; sleep 0.05; done
grep -E '^(NoNewPrivs|Seccomp):' /proc/$pid/status
wait $pid)",
      .out = Cat({"NoNewPrivs:\t1\nSeccomp:\t2\n", kReleasesHeader, kBlock}),
      .files = {{"releases.atom", std::string(kBlock)}},
  };
  RunE2eCase(c);
}

// Report paths of every kind the open follows or refuses: the confined run gives what the
// unconfined one gave.
TEST(E2eConfine, ReportPaths) {
  // The text in shown follows kReleasesHeader, so the header is expected even in rows where the
  // report cannot be opened.
  const auto row = [](std::string name, std::vector<std::string> args, std::vector<E2eGiven> given,
                      std::string shown, std::vector<E2eFile> files) {
    std::vector<std::string> all = {"-u", "{base}/o/p", "-r"};
    all.insert(all.end(), args.begin(), args.end());
    return E2eCase{.name = std::move(name),
                   .routes = {{"/o/p/releases.atom", AtomResponse(kFeed)}},
                   .args = std::move(all),
                   .given = std::move(given),
                   .out = Cat({kReleasesHeader, shown}),
                   .files = std::move(files)};
  };
  const std::string block(kBlock);
  // Relative link targets count from the link's own directory: out/releases.atom to hop means
  // out/hop, which leads on to made/new. When the open fails, only the error follows the header.
  // With /dev/full the open succeeds and the write fails, so the block is printed first and the
  // error after it.
  const E2eCase kCases[] = {
      row("an element that is not there, cleaned away", {"-o", "nothere/../out"}, {GivenDir("out")}, block,
          {{"out/releases.atom", block}, {"nothere", std::nullopt}}),
      row("empty output directory", {"-o", ""}, {}, block, {{"releases.atom", block}}),
      row("absolute output directory", {"-o", "{dir}/out"}, {GivenDir("out")}, block,
          {{"out/releases.atom", block}}),
      row("output directory through a link", {"-o", "via"}, {GivenDir("out"), GivenLink("via", "out")}, block,
          {{"out/releases.atom", block}}),
      row("link to a file elsewhere", {"-o", "out"},
          {GivenDir("out"), GivenFile("elsewhere/kept", "previous\n"),
           GivenLink("out/releases.atom", "../elsewhere/kept")},
          block, {{"elsewhere/kept", block}}),
      row("dangling link: its target is created", {"-o", "out"},
          {GivenDir("out"), GivenDir("made"), GivenLink("out/releases.atom", "../made/new")}, block,
          {{"made/new", block}}),
      row("dangling absolute link through another link", {"-o", "out"},
          {GivenDir("out"), GivenDir("made"), GivenLink("out/releases.atom", "hop"),
           GivenLink("out/hop", "{dir}/made/new")},
          block, {{"made/new", block}}),
      row("dangling link into a missing directory", {"-o", "out"},
          {GivenDir("out"), GivenLink("out/releases.atom", "../nothere/new")},
          "创建或清空发布版本文件时出错: open out/releases.atom: no such file or directory\n",
          {{"nothere", std::nullopt}}),
      row("link to /dev/null", {"-o", "out"}, {GivenDir("out"), GivenLink("out/releases.atom", "/dev/null")},
          block, {}),
      row("link to a link to /dev/full", {"-o", "out"},
          {GivenDir("out"), GivenLink("out/releases.atom", "full"), GivenLink("out/full", "/dev/full")},
          block + "写入发布版本文件时出错: write out/releases.atom: no space left on device\n", {}),
      row("a directory where the report goes", {"-o", "out"}, {GivenDir("out/releases.atom")},
          "创建或清空发布版本文件时出错: open out/releases.atom: is a directory\n", {}),
      row("a file where the output directory goes", {"-o", "out"}, {GivenFile("out", "")},
          "创建或清空发布版本文件时出错: open out/releases.atom: not a directory\n", {}),
  };
  RunE2eCases(kCases);
}

// The zone database and the local zone are read after confinement, when the first date is.
TEST(E2eConfine, ReadsZoneFiles) {
  // The date goes in verbatim, so each case picks its own zone abbreviation. The item has no
  // description, which is why the expected block has empty notes.
  const auto rss = [](std::string_view date) {
    return AtomResponse(
        Cat({"<rss version=\"2.0\"><channel><title>t</title><item><title>v1</title>"
             "<link>https://h/1</link><pubDate>",
             date, "</pubDate></item></channel></rss>"}));
  };
  const auto block = [](std::string_view time) {
    return Cat({"发布版本：v1\n发布时间：", time, "\n发布说明：\n版本链接：https://h/1\n\n"});
  };
  // 08:05:09 EST is 13:05:09 UTC, shown as 21:05:09; 08:05:09 JST is 23:05:09 UTC the day before,
  // shown as 07:05:09. An abbreviation taken as UTC would give 16:05:09 in both cases, so a zone
  // file that could not be read would be noticed.
  const E2eCase kCases[] = {
      {.name = "an abbreviation found in the zone database",
       .routes = {{"/feed", rss("Tue, 2 Jan 2024 08:05:09 EST")}},
       .args = {"-u", "{base}/feed"},
       .env = {{"TZ", "UTC"}},
       .out = Cat({kReleasesHeader, block("2024-01-02 21:05:09")}),
       .files = {{"releases.atom", block("2024-01-02 21:05:09")}}},
      {.name = "an abbreviation of the local zone",
       .routes = {{"/feed", rss("Tue, 30 Jan 2024 08:05:09 JST")}},
       .args = {"-u", "{base}/feed"},
       .env = {{"TZ", "Asia/Tokyo"}},
       .out = Cat({kReleasesHeader, block("2024-01-30 07:05:09")}),
       .files = {{"releases.atom", block("2024-01-30 07:05:09")}}},
  };
  RunE2eCases(kCases);
}

}  // namespace
