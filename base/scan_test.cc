// base/scan_test.cc - every scanning backend against the kernels read one byte at a time.
#include "base/scan.h"
#include "base/scan_testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

template <class List>
struct AsTypes;
template <class... B>
struct AsTypes<scan::BackendList<B...>> {
  using Types = testing::Types<B...>;
};

template <class B>
class ScanBackend : public testing::Test {};
TYPED_TEST_SUITE(ScanBackend, AsTypes<scan::Compiled>::Types);

// A stretch of `fill` bytes with one of `stops` at each place in turn, or none, after bytes
// that a search starts past; every kernel runs on it, FindFirstOf looking for `set` and
// CopyToStop for its first byte. The stops are bytes that some kernel must stop at or must
// pass: neighbours of the bytes looked for, and bytes that differ from one in the high bit.
struct Case {
  char fill;
  std::string_view stops;  // the first also fills the bytes before a search's start
  std::string_view set;    // one to three bytes
};
constexpr Case kCases[] = {
    // fill   stops                                      set
    {' ', "a\x0b\x0c\x1f!\x80\xa0\t\n\r"sv, "\"<&"sv},  // XML space and its neighbours
    {'\n', "<\x0b \t\r"sv, "<"sv},
    {'\t', "x\x08\x0a\x89"sv, "\t"sv},  // the fill itself looked for
    {'\r', "\x8d\x0e "sv, "<&"sv},
    {'a', "\x80\xff\xc3\x7f"sv, "\"<&"sv},  // ASCII ends at 0x80, not before
    {'\x7f', "\x80\x81\x00"sv, "&"sv},
    {'v', "\"<&'%=\xa2\xbc\xa6"sv, "\"<&"sv},  // a value's stops, and them with the high bit
    {'w', "'\"<&\\\xdc"sv, "'<&"sv},
    {'y', "\\\"\x1f \x7f\xa2"sv, "\\"sv},  // a JSON string's stops and their neighbours
    {'x', "&\xa6'%\x00"sv, "&"sv},
    {'\'', "&"sv, "&"sv},  // one above the stop: a borrowing zero test flags the byte after
    {'\0', "\x01\x80\xff"sv, "\0"sv},
    {'M', "@AZ[`az{\xc1\xda\x80\xff"sv, "M"sv},  // letters, their neighbours, high bits
    {'\xc1', "AaZ\xe1"sv, "A"sv},
};

// Past the widest step (four blocks) and its tail; starts that put the last block, which
// overlaps, back before the start.
constexpr size_t kMaxLength = 100;
constexpr size_t kStarts[] = {0, 1, 7, 8, 9, 15, 17};

// Puts each of the case's stops at every place of a stretch of every length in turn and
// hands the stretch to `check`, which gives "" or what disagrees.
template <class Check>
void ForEachStretch(const Case& c, size_t start, Check check) {
  for (size_t length = 0; length <= kMaxLength; ++length) {
    const std::unique_ptr<char[]> exact =
        ExactCopy(std::string(start, c.stops[0]) + std::string(length, c.fill));
    char* s = exact.get();
    for (size_t at = 0; at <= length; ++at) {
      for (const char stop : c.stops) {
        if (at < length) s[start + at] = stop;
        const std::string found = check(std::string_view(s, start + length));
        if (!found.empty()) {
          ADD_FAILURE() << found << " disagrees: fill " << int{c.fill} << ", start " << start << ", length "
                        << length << ", stop " << int{stop} << " at " << at;
          return;
        }
        if (at == length) break;  // no stop at all: once is enough
        s[start + at] = c.fill;
      }
    }
  }
}

TYPED_TEST(ScanBackend, FindingAgreesWithOneByteAtATime) {
  for (const Case& c : kCases) {
    for (const size_t start : kStarts) {
      ForEachStretch(c, start,
                     [&](std::string_view s) { return FindDisagreement<TypeParam>(s, start, c.set); });
    }
  }
}

TYPED_TEST(ScanBackend, WritingAgreesWithOneByteAtATime) {
  for (const Case& c : kCases) {
    ForEachStretch(c, 0, [&](std::string_view s) { return CopyDisagreement<TypeParam>(s, c.set[0]); });
  }
}

}  // namespace
