// fuzz/date_parser_fuzz.cc - the date parser over any bytes.
// A text reads or fails in one of the two ways the parser words; a reading has its
// nanoseconds in range, an offset within a day, and the row that reads it is reported.
#include <string>

#include "fuzz/fuzz_check.h"
#include "time/date_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = FuzzInput(data, size);
  Result<Timestamp> ts = ParseDate(text);
  const DateFormMatch match = FindDateForm(text);
  FuzzCheck(ts.Ok() == (match.list != DateFormList::kNone),
            "the row that reads a text disagrees with the result");
  if (!ts.Ok()) {
    FuzzCheck(ts.error.message == "Date string is empty" ||
                  ts.error.message == "Failed to parse date: " + std::string(text),
              "error message has the wrong form");
    return 0;
  }
  FuzzCheck(!match.name.empty(), "no such row");
  FuzzCheck(ts->nanos >= 0 && ts->nanos < 1'000'000'000, "nanoseconds out of range");
  FuzzCheck(ts->utc_offset > -86400 && ts->utc_offset < 86400, "offset beyond a day");
  FuzzCheck(ParseDate(text).value == ts.value, "the same text read twice gave two instants");
  return 0;
}
