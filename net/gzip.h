// net/gzip.h - gzip bodies decoded on zlib, member after member, with a bound on the output.
// A body may be a series of gzip members; the document is their concatenation.
// Input may arrive in any pieces; the outcome does not depend on where they are cut.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

/// What one step of decoding came to.
enum class GunzipStatus { kOk, kTooLarge, kInvalid };

/// Inflates one gzip body fed in pieces; owns its zlib stream.
class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  /// Appends the bytes `in` inflates to to *out; kTooLarge when *out would pass `max_out`.
  GunzipStatus Feed(std::string_view in, std::string* out, size_t max_out);
  /// After the last piece: kOk when the body ended where a member ends (no bytes is no member).
  GunzipStatus Finish();
  /// Why the body was refused; "" while it has not been.
  const std::string& cause() const { return cause_; }

 private:
  GunzipStatus Fail(std::string cause);
  struct Stream;
  std::unique_ptr<Stream> stream_;
  bool in_member_ = false;  // a member has begun and has not reached its trailer's end
  GunzipStatus failed_ = GunzipStatus::kOk;
  std::string cause_;
};
