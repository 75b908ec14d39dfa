// fuzz/gzip_fuzz.cc - the gzip body decoder over any bytes, fed in any pieces.
// The first input byte picks the piece size and the cut points; the rest is decoded as a
// body, and also compressed as two members whose decoding must give it back exactly.
// Invariants: never more output than the bound, pieces never change the outcome, a body
// split into members reads as the whole, and a body cut inside its last trailer fails.
#include <zlib.h>

#include <string>

#include "fuzz/fuzz_check.h"
#include "net/gzip.h"

namespace {

// Small enough that every input also runs the bound check, large enough for real bodies.
constexpr size_t kBound = 256 * 1024;

struct Decoded {
  GunzipStatus status;
  std::string out;
  std::string cause;
  bool operator==(const Decoded&) const = default;
};

Decoded Gunzip(std::string_view body, size_t piece, size_t bound) {
  GzipDecoder decoder;
  Decoded d{GunzipStatus::kOk, "", ""};
  for (size_t at = 0; at < body.size() && d.status == GunzipStatus::kOk; at += piece) {
    d.status = decoder.Feed(body.substr(at, piece), &d.out, bound);
    FuzzCheck(d.out.size() <= bound, "output passed the bound");
  }
  if (d.status == GunzipStatus::kOk) d.status = decoder.Finish();
  d.cause = decoder.cause();
  FuzzCheck((d.status == GunzipStatus::kInvalid) == !d.cause.empty(), "a refusal without a cause");
  return d;
}

std::string Member(std::string_view data) {
  z_stream z{};
  FuzzCheck(deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflateInit2");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  FuzzCheck(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate did not finish");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Any body: pieces and bounds change nothing but where a too large body stops.
void CheckAnyBody(std::string_view body, unsigned control) {
  const Decoded whole = Gunzip(body, body.size() + 1, kBound);
  FuzzCheck(Gunzip(body, 1 + control % 64, kBound) == whole, "pieces changed the outcome");
  if (whole.status != GunzipStatus::kOk) return;
  FuzzCheck(Gunzip(body, body.size() + 1, whole.out.size()) == whole, "a body at the bound was refused");
  if (!whole.out.empty()) {
    const Decoded over = Gunzip(body, 1 + control % 7, whole.out.size() - 1);
    FuzzCheck(over.status == GunzipStatus::kTooLarge, "a body over the bound was accepted");
  }
  if (!body.empty()) {
    // The last 8 bytes are always the last member's trailer: cutting into them must fail.
    const size_t cut = 1 + control % 8;
    const Decoded cut_short = Gunzip(body.substr(0, body.size() - cut), 1 + control % 13, kBound);
    FuzzCheck(cut_short.status == GunzipStatus::kInvalid && cut_short.cause == "truncated gzip body",
              "a body cut inside its trailer was accepted");
  }
}

// Two members made from `plain` read back as `plain`, however they are cut.
void CheckMembers(std::string_view plain, unsigned control) {
  const size_t split = plain.empty() ? 0 : (control * 7919u) % (plain.size() + 1);
  const std::string second = Member(plain.substr(split));
  const std::string body = Member(plain.substr(0, split)) + second;
  const Decoded d = Gunzip(body, 1 + control % 97, plain.size());
  FuzzCheck(d.status == GunzipStatus::kOk, "two members were refused");
  FuzzCheck(d.out == plain, "two members did not read as the whole");
  const size_t cut = 1 + (control * 31u) % (body.size() - 1);  // never the whole body
  if (cut != second.size()) {                                  // else what is left is the first member, whole
    const Decoded cut_short = Gunzip(std::string_view(body).substr(0, body.size() - cut), 5, plain.size());
    FuzzCheck(cut_short.status == GunzipStatus::kInvalid && cut_short.cause == "truncated gzip body",
              "two members cut short were accepted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned control = data[0];
  const std::string_view rest = FuzzInput(data + 1, size - 1);
  CheckAnyBody(rest, control);
  if (rest.size() <= kBound) CheckMembers(rest, control);
  return 0;
}
