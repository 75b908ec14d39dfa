// net/gzip.cc - GzipDecoder on zlib's inflate, reset at every member boundary.
#include "net/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace {

// 16 + the largest window: a gzip wrapper only, so bytes of any other format are refused.
constexpr int kGzipWindowBits = 16 + MAX_WBITS;
constexpr size_t kChunk = 64 * 1024;

}  // namespace

struct GzipDecoder::Stream {
  z_stream z{};
  bool ready = false;  // inflateInit2 succeeded; inflateEnd is owed
  unsigned char chunk[kChunk];
  ~Stream() {
    if (ready) inflateEnd(&z);
  }
};

GzipDecoder::GzipDecoder() : stream_(std::make_unique<Stream>()) {}
GzipDecoder::~GzipDecoder() = default;

GunzipStatus GzipDecoder::Fail(std::string cause) {
  failed_ = GunzipStatus::kInvalid;
  cause_ = std::move(cause);
  return failed_;
}

GunzipStatus GzipDecoder::Feed(std::string_view in, std::string* out, size_t max_out) {
  if (failed_ != GunzipStatus::kOk) return failed_;
  z_stream& z = stream_->z;
  while (!in.empty()) {
    if (!in_member_) {
      // A member ended (or none began): what follows must be a whole new member.
      const int rc = stream_->ready ? inflateReset(&z) : inflateInit2(&z, kGzipWindowBits);
      if (rc != Z_OK) return Fail(rc == Z_MEM_ERROR ? "out of memory" : "gzip decoder setup failed");
      stream_->ready = true;
      in_member_ = true;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
    const size_t offered = z.avail_in;
    for (;;) {
      z.next_out = stream_->chunk;
      z.avail_out = static_cast<uInt>(kChunk);
      const int rc = inflate(&z, Z_NO_FLUSH);
      const size_t produced = kChunk - z.avail_out;
      if (produced > max_out - std::min(max_out, out->size())) {
        failed_ = GunzipStatus::kTooLarge;
        return failed_;
      }
      out->append(reinterpret_cast<const char*>(stream_->chunk), produced);
      if (rc == Z_STREAM_END) {
        in_member_ = false;
        break;
      }
      // Everything offered is consumed and everything it holds is out: wait for more.
      if ((rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_in == 0 && z.avail_out != 0) break;
      if (rc != Z_OK) {
        return Fail(rc == Z_MEM_ERROR ? "out of memory"
                                      : "invalid gzip body: " + std::string(z.msg ? z.msg : "data error"));
      }
    }
    in.remove_prefix(offered - z.avail_in);
  }
  return GunzipStatus::kOk;
}

GunzipStatus GzipDecoder::Finish() {
  if (failed_ != GunzipStatus::kOk) return failed_;
  // A stream cut anywhere before its trailer has been checked (CRC and length) is not a body.
  if (in_member_) return Fail("truncated gzip body");
  return GunzipStatus::kOk;
}
