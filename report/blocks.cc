// report/blocks.cc - the text blocks a pass prints and writes, and their time text.
#include "report/blocks.h"

#include <cstdio>
#include <string_view>
#include <utility>

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Splits before adding the offset, so that no instant can overflow on the way.
void SplitDays(int64_t unix_seconds, int64_t* days, int64_t* second_of_day) {
  *days = unix_seconds / kSecondsPerDay;
  *second_of_day = unix_seconds % kSecondsPerDay;
  if (*second_of_day < 0) {
    *second_of_day += kSecondsPerDay;
    *days -= 1;
  }
  *second_of_day += kDisplayZoneOffset;
  if (*second_of_day >= kSecondsPerDay) {
    *second_of_day -= kSecondsPerDay;
    *days += 1;
  }
}

void AppendLine(std::string& out, std::string_view label, std::string_view value) {
  out += label;
  out += value;
  out += '\n';
}

}  // namespace

std::string FormatDisplayTime(const Timestamp& t) {
  // The nanoseconds only ever add to unix_seconds, so dropping them cuts off.
  int64_t days = 0;
  int64_t second_of_day = 0;
  SplitDays(t.unix_seconds, &days, &second_of_day);
  const CivilDate date = CivilFromDays(days);
  const int hour = static_cast<int>(second_of_day / 3600);
  const int minute = static_cast<int>(second_of_day / 60 % 60);
  const int second = static_cast<int>(second_of_day % 60);
  char buf[64];
  // A year before 1 keeps its sign in front of four digits, like any other year.
  const long long year = static_cast<long long>(date.year);
  const int len = std::snprintf(buf, sizeof buf, "%s%04lld-%02u-%02u %02d:%02d:%02d", year < 0 ? "-" : "",
                                year < 0 ? -year : year, date.month, date.day, hour, minute, second);
  return std::string(buf, static_cast<size_t>(len));
}

std::string FormatReleaseBlock(const Release& release) {
  std::string out;
  out.reserve(65 + release.Tag.size() + release.Content.size() + release.URL.size() + 32);
  AppendLine(out, "发布版本：", release.Tag);
  AppendLine(out, "发布时间：", FormatDisplayTime(release.Date));
  AppendLine(out, "发布说明：", release.Content);
  AppendLine(out, "版本链接：", release.URL);
  out += '\n';
  return out;
}

std::string FormatCommitBlock(const Commit& commit) {
  std::string out;
  out.reserve(49 + commit.Title.size() + commit.URL.size() + 32);
  AppendLine(out, "提交说明：", commit.Title);
  AppendLine(out, "提交时间：", FormatDisplayTime(commit.Date));
  AppendLine(out, "详细链接：", commit.URL);
  out += '\n';
  return out;
}

// A pass reports records one at a time: letting each record's decoded texts go with its
// block keeps a run at the body plus one entry, however many entries it reports.
std::string TakeReleaseBlock(Release& release) {
  return FormatReleaseBlock(std::exchange(release, Release{}));
}

std::string TakeCommitBlock(Commit& commit) { return FormatCommitBlock(std::exchange(commit, Commit{})); }
