// net/gzip_test.cc - GzipDecoder on whole bodies and on every way of cutting them.
#include "net/gzip.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/http_server.h"

namespace {

// Keeps what a decode came to after its decoder is gone. On a refusal `out` still holds what was
// appended before it.
struct Decoded {
  GunzipStatus status;
  std::string out;
  std::string cause;
};

// Feeds `body` in pieces of `piece` bytes, then finishes.
Decoded Gunzip(std::string_view body, size_t piece, size_t max_out = SIZE_MAX) {
  GzipDecoder decoder;
  Decoded d{GunzipStatus::kOk, "", ""};
  // Stops at the first refusal, so Finish sees only bodies whose pieces were all accepted. An
  // empty body skips the loop and Finish alone decides. `piece` must not be 0, or `at` would never
  // advance.
  for (size_t at = 0; at < body.size() && d.status == GunzipStatus::kOk; at += piece) {
    d.status = decoder.Feed(body.substr(at, piece), &d.out, max_out);
  }
  if (d.status == GunzipStatus::kOk) d.status = decoder.Finish();
  // Read after Finish, which can set a cause of its own for a body that ends inside a member.
  d.cause = decoder.cause();
  return d;
}

std::string Text(size_t n) {
  std::string s;
  // The numbers run 0, 919, 838, 757 and repeat only after 1000 entries, so the text is varied yet
  // the same on each run. The resize below then cuts the last entry to land on exactly `n` bytes.
  for (size_t i = 0; s.size() < n; ++i) s += "<entry>" + std::to_string(i * 7919 % 1000) + "</entry>\n";
  s.resize(n);
  return s;
}

TEST(GzipDecoder, ReadsWholeBodiesInAnyPieces) {
  const std::string a = Text(100'000), b = Text(3'000);
  struct Case {
    std::string_view name;
    std::string body;
    std::string plain;
  };
  const Case cases[] = {
      {"one member", GzipCompress(a), a},
      {"two members", GzipCompress(a.substr(0, 40'000)) + GzipCompress(a.substr(40'000)), a},
      {"three members, one empty", GzipCompress(b) + GzipCompress("") + GzipCompress(b), b + b},
      {"an empty member", GzipCompress(""), ""},
      {"no bytes at all", "", ""},
  };
  for (const Case& c : cases) {
    // Single bytes split headers and trailers across calls; size() + 1 hands over the whole body
    // at once, so one Feed has to cross the member boundaries itself.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, c.body.size() + 1}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const Decoded d = Gunzip(c.body, piece);
      ASSERT_EQ(GunzipStatus::kOk, d.status) << d.cause;
      EXPECT_EQ(c.plain, d.out);
      EXPECT_EQ("", d.cause);
    }
  }
}

TEST(GzipDecoder, RefusesABodyCutBeforeAMemberEnds) {
  const std::string a = Text(20'000);
  const std::string whole = GzipCompress(a.substr(0, 9'000)) + GzipCompress(a.substr(9'000));
  // Compressing the same text again gives the offset of the boundary inside `whole`; this needs
  // GzipCompress to return equal bytes for equal input.
  const size_t first = GzipCompress(a.substr(0, 9'000)).size();
  // Every cut but the member boundary leaves a member without the end of its trailer.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    const Decoded d = Gunzip(std::string_view(whole).substr(0, cut), 1000);
    if (cut == first) {
      EXPECT_EQ(GunzipStatus::kOk, d.status) << "cut at the member boundary";
      continue;
    }
    ASSERT_EQ(GunzipStatus::kInvalid, d.status) << "cut at " << cut;
    EXPECT_EQ("truncated gzip body", d.cause) << "cut at " << cut;
  }
}

TEST(GzipDecoder, RefusesBytesThatAreNotGzip) {
  const std::string member = GzipCompress("<feed/>");
  std::string bad_crc = member;
  // A gzip trailer is four bytes of CRC and then four of length, so size - 8 is the first CRC
  // byte.
  bad_crc[bad_crc.size() - 8] ^= 1;
  std::string bad_length = member;
  // The lowest byte of the little-endian length; the CRC before it still matches, so the length
  // check is what fails.
  bad_length[bad_length.size() - 4] ^= 1;
  struct Case {
    std::string_view name;
    std::string body;
    std::string_view cause;
  };
  const Case cases[] = {
      {"plain text", "<feed/>", "invalid gzip body: incorrect header check"},
      {"a zlib stream", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8),
       "invalid gzip body: incorrect header check"},
      {"a wrong checksum", bad_crc, "invalid gzip body: incorrect data check"},
      {"a wrong length", bad_length, "invalid gzip body: incorrect length check"},
      {"text after a member", member + "trailing", "invalid gzip body: incorrect header check"},
      {"zeros after a member", member + std::string(8, '\0'), "invalid gzip body: incorrect header check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Gunzip(c.body, 3);
    ASSERT_EQ(GunzipStatus::kInvalid, d.status);
    // The words after "invalid gzip body: " are zlib's own message, so this also depends on zlib's
    // wording.
    EXPECT_EQ(c.cause, d.cause);
  }
}

TEST(GzipDecoder, StopsAtTheBoundOnTheInflatedBytes) {
  const std::string zeros(10'000'000, '\0');
  const std::string bomb = GzipCompress(zeros);
  ASSERT_LT(bomb.size(), 20'000u);
  struct Case {
    size_t max;
    GunzipStatus status;
  };
  // The bound is inclusive: 10,000,000 bytes pass under a bound of 10,000,000 and are refused
  // under 9,999,999.
  const Case cases[] = {{zeros.size(), GunzipStatus::kOk},
                        {zeros.size() - 1, GunzipStatus::kTooLarge},
                        {1 << 20, GunzipStatus::kTooLarge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    const Decoded d = Gunzip(bomb, 512, c.max);
    EXPECT_EQ(c.status, d.status);
    // Holds for refusals too, because Feed compares a chunk with the room left before appending
    // it.
    EXPECT_LE(d.out.size(), c.max);
  }
}

}  // namespace
