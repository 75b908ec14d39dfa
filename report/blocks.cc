// report/blocks.cc - the text blocks a pass prints and writes, and their time text.
#include "report/blocks.h"

#include <string_view>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// A sign, the digits of any int64 year, and "-MM-DD hh:mm:ss".
constexpr size_t kMaxTimeText = 1 + 20 + 15;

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

char* PutTwoDigits(char* at, unsigned value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
  return at + 2;
}

// Every block prints a time: digits are written by hand, since a formatted print of
// them cost more than the rest of the block.
size_t WriteDisplayTime(const Timestamp& t, char* buf) {
  // The nanoseconds only ever add to unix_seconds, so dropping them cuts off.
  int64_t days = 0;
  int64_t second_of_day = 0;
  SplitDays(t.unix_seconds, &days, &second_of_day);
  const CivilDate date = CivilFromDays(days);
  char* at = buf;
  // A year before 1 keeps its sign in front of four digits, like any other year.
  if (date.year < 0) *at++ = '-';
  uint64_t year = date.year < 0 ? 0 - static_cast<uint64_t>(date.year) : static_cast<uint64_t>(date.year);
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + year % 10);
    year /= 10;
  } while (year != 0);
  for (size_t pad = count; pad < 4; ++pad) *at++ = '0';
  while (count > 0) *at++ = digits[--count];
  const auto sec = static_cast<unsigned>(second_of_day);
  *at++ = '-';
  at = PutTwoDigits(at, date.month);
  *at++ = '-';
  at = PutTwoDigits(at, date.day);
  *at++ = ' ';
  at = PutTwoDigits(at, sec / 3600);
  *at++ = ':';
  at = PutTwoDigits(at, sec / 60 % 60);
  *at++ = ':';
  at = PutTwoDigits(at, sec % 60);
  return static_cast<size_t>(at - buf);
}

void AppendLine(std::string& out, std::string_view label, std::string_view value) {
  out.append(label);
  out.append(value);
  out.push_back('\n');
}

}  // namespace

std::string FormatDisplayTime(const Timestamp& t) {
  char buf[kMaxTimeText];
  return std::string(buf, WriteDisplayTime(t, buf));
}

// The room is made once before anything is appended.
void AppendReleaseBlock(const Release& release, std::string* out) {
  constexpr std::string_view kTag = "发布版本：";
  constexpr std::string_view kDate = "发布时间：";
  constexpr std::string_view kContent = "发布说明：";
  constexpr std::string_view kUrl = "版本链接：";
  char time[kMaxTimeText];
  const std::string_view date(time, WriteDisplayTime(release.Date, time));
  out->reserve(out->size() + kTag.size() + kDate.size() + kContent.size() + kUrl.size() + 5 +
               release.Tag.size() + date.size() + release.Content.size() + release.URL.size());
  AppendLine(*out, kTag, release.Tag);
  AppendLine(*out, kDate, date);
  AppendLine(*out, kContent, release.Content);
  AppendLine(*out, kUrl, release.URL);
  out->push_back('\n');
}

void AppendCommitBlock(const Commit& commit, std::string* out) {
  constexpr std::string_view kTitle = "提交说明：";
  constexpr std::string_view kDate = "提交时间：";
  constexpr std::string_view kUrl = "详细链接：";
  char time[kMaxTimeText];
  const std::string_view date(time, WriteDisplayTime(commit.Date, time));
  out->reserve(out->size() + kTitle.size() + kDate.size() + kUrl.size() + 4 + commit.Title.size() +
               date.size() + commit.URL.size());
  AppendLine(*out, kTitle, commit.Title);
  AppendLine(*out, kDate, date);
  AppendLine(*out, kUrl, commit.URL);
  out->push_back('\n');
}

std::string FormatReleaseBlock(const Release& release) {
  std::string out;
  AppendReleaseBlock(release, &out);
  return out;
}

std::string FormatCommitBlock(const Commit& commit) {
  std::string out;
  AppendCommitBlock(commit, &out);
  return out;
}
