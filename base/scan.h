// base/scan.h - the block kernels that the readers pass over feed bytes with.
// Every kernel gives the answer of a plain loop over one byte at a time, on every backend.
// Kernels take a backend (scan::Sse2, scan::Neon, scan::Portable, ...) and default to
// scan::Native, the target's choice; s[0, n) must be readable, whatever `from` is.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#define REPOFEED_SCAN_SSE2 1
#elif defined(__ARM_NEON) && defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define REPOFEED_SCAN_NEON 1
#endif

namespace scan {

// A backend is a block of kBytes bytes (Vec) and the few operations the kernels are
// written in. A comparison gives flags, one per byte; ToMask turns flags into a Mask in
// which each byte owns kBitsPerByte bits, the first byte the lowest. Narrower is the
// backend that takes a stretch shorter than a block, void for the last of them.

// One byte at a time: where every stretch too short for a word ends up.
struct Bytes {
  using Vec = uint32_t;  // the byte; as flags, 1 or 0
  using Mask = uint32_t;
  using Narrower = void;
  static constexpr size_t kBytes = 1;
  static constexpr int kBitsPerByte = 1;

  static Vec Load(const char* p) { return static_cast<unsigned char>(*p); }
  static void Store(char* p, Vec v) { *p = static_cast<char>(v); }
  static Vec Eq(Vec v, char c) { return v == static_cast<unsigned char>(c) ? 1 : 0; }
  static Vec Or(Vec a, Vec b) { return a | b; }
  static Vec Not(Vec flags) { return flags ^ 1; }
  static Vec NonAscii(Vec v) { return v >> 7; }
  // lo and hi are ASCII: 1 <= lo <= hi < 0x7F.
  static Vec InRange(Vec v, char lo, char hi) {
    return v >= static_cast<unsigned char>(lo) && v <= static_cast<unsigned char>(hi) ? 1 : 0;
  }
  // The controls (below a space) and the bytes past ASCII.
  static Vec ControlOrNonAscii(Vec v) { return v < 0x20 || v >= 0x80 ? 1 : 0; }
  // The byte c where flagged, 0 elsewhere.
  static Vec Select(Vec flags, char c) { return flags * static_cast<unsigned char>(c); }
  static Mask ToMask(Vec flags) { return flags; }
  // The flags as one bit a byte, the first byte the lowest.
  static uint64_t Bits(Vec flags) { return flags; }
};

// The bytes of a word, on any target; a flag is a byte's high bit and nothing else.
// Loads put the first byte lowest whatever the byte order, so that masks read alike.
template <std::unsigned_integral T>
struct Words {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  using Vec = T;
  using Mask = T;
  using Narrower = std::conditional_t<(sizeof(T) > 4), Words<uint32_t>, Bytes>;
  static constexpr size_t kBytes = sizeof(T);
  static constexpr int kBitsPerByte = 8;
  static constexpr T kOnes = static_cast<T>(~T{0}) / 0xFF;
  static constexpr T kLow7 = 0x7F * kOnes;
  static constexpr T kHigh = 0x80 * kOnes;

  static T FirstByteLowest(T v) {
    if constexpr (std::endian::native == std::endian::little) return v;
    if constexpr (sizeof(T) == 8) return __builtin_bswap64(v);
    return __builtin_bswap32(v);
  }
  static Vec Load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return FirstByteLowest(v);
  }
  static void Store(char* p, Vec v) {
    v = FirstByteLowest(v);
    std::memcpy(p, &v, sizeof v);
  }
  static Vec Splat(char c) { return static_cast<T>(kOnes * static_cast<unsigned char>(c)); }
  // The high bit of every zero byte. Each byte's sum stays within that byte, so unlike the
  // borrowing test no flag leaks into the byte above a zero one: every flag is exact.
  static Vec ZeroBytes(Vec v) { return static_cast<T>(~(((v & kLow7) + kLow7) | v) & kHigh); }
  static Vec Eq(Vec v, char c) { return ZeroBytes(v ^ Splat(c)); }
  static Vec Or(Vec a, Vec b) { return a | b; }
  static Vec Not(Vec flags) { return flags ^ kHigh; }
  static Vec NonAscii(Vec v) { return v & kHigh; }
  // Adding to the low seven bits of a byte reaches its high bit from a bound on and never
  // carries into the next byte; a byte with its own high bit set is no ASCII letter.
  static Vec InRange(Vec v, char lo, char hi) {
    const T low7 = v & kLow7;
    const T from_lo = low7 + (0x80 - static_cast<unsigned char>(lo)) * kOnes;
    const T past_hi = low7 + (0x7F - static_cast<unsigned char>(hi)) * kOnes;
    return static_cast<T>(from_lo & ~past_hi & ~v & kHigh);
  }
  // Adding 0x60 reaches the high bit exactly for the ASCII bytes from " " up; the others
  // have it already.
  static Vec ControlOrNonAscii(Vec v) { return static_cast<T>((v | ~((v & kLow7) + 0x60 * kOnes)) & kHigh); }
  static Vec Select(Vec flags, char c) {
    return static_cast<T>((flags >> 7) * static_cast<unsigned char>(c));
  }
  static Mask ToMask(Vec flags) { return flags; }
  // Each flag lands on its own bit of the top byte of the product, and no two products meet.
  static uint64_t Bits(Vec flags) {
    constexpr T kGather = [] {
      T gather = 0;
      for (size_t j = 1; j <= kBytes; ++j) gather |= T{1} << (7 * j);
      return gather;
    }();
    return static_cast<T>((flags >> 7) * kGather) >> (7 * kBytes);
  }
};

using Portable = Words<uint64_t>;

#if defined(REPOFEED_SCAN_SSE2)
// Sixteen bytes with SSE2 (every x86-64); a flag is a whole byte of ones, its mask one bit.
struct Sse2 {
  using Vec = __m128i;
  using Mask = uint32_t;
  using Narrower = Portable;
  static constexpr size_t kBytes = 16;
  static constexpr int kBitsPerByte = 1;

  static Vec Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(char* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec Eq(Vec v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec Not(Vec flags) { return _mm_xor_si128(flags, _mm_set1_epi8(-1)); }
  static Vec NonAscii(Vec v) { return _mm_cmplt_epi8(v, _mm_setzero_si128()); }
  // As signed bytes, the non-ASCII ones are below every ASCII bound.
  static Vec InRange(Vec v, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
  }
  // As signed bytes, the non-ASCII ones are below " " just as the controls are.
  static Vec ControlOrNonAscii(Vec v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)); }
  static Vec Select(Vec flags, char c) { return _mm_and_si128(flags, _mm_set1_epi8(c)); }
  static Mask ToMask(Vec flags) { return static_cast<Mask>(_mm_movemask_epi8(flags)); }
  static uint64_t Bits(Vec flags) { return ToMask(flags); }
};
using Native = Sse2;
#elif defined(REPOFEED_SCAN_NEON)
// Sixteen bytes with NEON (every arm64); a flag is a whole byte of ones. NEON has no byte
// mask, but narrowing the flags by four bits makes one of four bits a byte in a 64-bit lane.
struct Neon {
  using Vec = uint8x16_t;
  using Mask = uint64_t;
  using Narrower = Portable;
  static constexpr size_t kBytes = 16;
  static constexpr int kBitsPerByte = 4;

  static Vec Load(const char* p) { return vld1q_u8(reinterpret_cast<const uint8_t*>(p)); }
  static void Store(char* p, Vec v) { vst1q_u8(reinterpret_cast<uint8_t*>(p), v); }
  static Vec Eq(Vec v, char c) { return vceqq_u8(v, vdupq_n_u8(static_cast<uint8_t>(c))); }
  static Vec Or(Vec a, Vec b) { return vorrq_u8(a, b); }
  static Vec Not(Vec flags) { return vmvnq_u8(flags); }
  static Vec NonAscii(Vec v) { return vcgeq_u8(v, vdupq_n_u8(0x80)); }
  static Vec InRange(Vec v, char lo, char hi) {
    return vandq_u8(vcgeq_u8(v, vdupq_n_u8(static_cast<uint8_t>(lo))),
                    vcleq_u8(v, vdupq_n_u8(static_cast<uint8_t>(hi))));
  }
  static Vec ControlOrNonAscii(Vec v) {
    return vorrq_u8(vcltq_u8(v, vdupq_n_u8(0x20)), vcgeq_u8(v, vdupq_n_u8(0x80)));
  }
  static Vec Select(Vec flags, char c) { return vandq_u8(flags, vdupq_n_u8(static_cast<uint8_t>(c))); }
  static Mask ToMask(Vec flags) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(flags), 4)), 0);
  }
  // One bit a byte: each flag byte keeps its own bit of eight, and sums fold eight bytes into one.
  static Vec Weighted(Vec flags) {
    static constexpr uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    return vandq_u8(flags, vld1q_u8(kWeights));
  }
  static uint64_t Bits(Vec flags) {
    const Vec w = Weighted(flags);
    return vaddv_u8(vget_low_u8(w)) | static_cast<uint64_t>(vaddv_u8(vget_high_u8(w))) << 8;
  }
  // Four blocks at once, in three rounds of pairwise sums.
  static uint64_t WideBits(const Vec (&flags)[4]) {
    const Vec low = vpaddq_u8(Weighted(flags[0]), Weighted(flags[1]));
    const Vec high = vpaddq_u8(Weighted(flags[2]), Weighted(flags[3]));
    const Vec both = vpaddq_u8(low, high);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(both, both)), 0);
  }
};
using Native = Neon;
#else
using Native = Portable;
#endif

/// Every backend this target compiles, for tests that run each of them.
template <class... B>
struct BackendList {};
#if defined(REPOFEED_SCAN_SSE2)
using Compiled = BackendList<Bytes, Words<uint32_t>, Portable, Sse2>;
#elif defined(REPOFEED_SCAN_NEON)
using Compiled = BackendList<Bytes, Words<uint32_t>, Portable, Neon>;
#else
using Compiled = BackendList<Bytes, Words<uint32_t>, Portable>;
#endif

/// The offset in its block of the first byte that a mask, which is not 0, flags.
template <class B>
inline size_t First(typename B::Mask mask) {
  if constexpr (B::kBytes == 1) {
    return 0;
  } else {
    return static_cast<unsigned>(std::countr_zero(mask)) / B::kBitsPerByte;
  }
}

/// The flags of a block's mask for its bytes k and on; k is below the block's length.
template <class B>
inline typename B::Mask From(size_t k) {
  return static_cast<typename B::Mask>(~typename B::Mask{0} << (k * B::kBitsPerByte));
}

// The one search the finding kernels share: the first byte at or after `from` that
// flags(B{}, block) flags, or n. Blocks go from `from` while a whole one is left; the
// last, ending at n, overlaps what has been passed, and its flags before `from` are
// dropped. A stretch shorter than a block goes to the narrower backend.
template <class B, class Flags>
inline size_t FindFlagged(const char* s, size_t from, size_t n, Flags flags) {
  size_t i = from;
  for (; n - i >= B::kBytes; i += B::kBytes) {
    const typename B::Mask mask = B::ToMask(flags(B{}, B::Load(s + i)));
    if (mask != 0) return i + First<B>(mask);
  }
  if constexpr (B::kBytes == 1) {
    return n;
  } else {
    if (i == n) return n;
    if (n < B::kBytes) return FindFlagged<typename B::Narrower>(s, i, n, flags);
    const size_t last = n - B::kBytes;
    typename B::Mask mask = B::ToMask(flags(B{}, B::Load(s + last)));
    mask &= From<B>(i - last);
    return mask != 0 ? last + First<B>(mask) : n;
  }
}

/// The end of the ASCII stretch that starts at `from`: the first byte >= 0x80, or n.
template <class B = Native>
inline size_t AsciiEnd(const char* s, size_t from, size_t n) {
  // Text is mostly ASCII: four blocks at a time, each step one test.
  constexpr size_t kWide = 4 * B::kBytes;
  size_t i = from;
  for (; n - i >= kWide; i += kWide) {
    const typename B::Vec any = B::Or(B::Or(B::Load(s + i), B::Load(s + i + B::kBytes)),
                                      B::Or(B::Load(s + i + 2 * B::kBytes), B::Load(s + i + 3 * B::kBytes)));
    if (B::ToMask(B::NonAscii(any)) != 0) break;
  }
  return FindFlagged<B>(s, i, n, []<class V>(V, typename V::Vec v) { return V::NonAscii(v); });
}

/// The end of the XML white space (space, tab, line feed, carriage return) from `from`.
template <class B = Native>
inline size_t XmlSpaceEnd(const char* s, size_t from, size_t n) {
  return FindFlagged<B>(s, from, n, []<class V>(V, typename V::Vec v) {
    return V::Not(V::Or(V::Or(V::Eq(v, ' '), V::Eq(v, '\n')), V::Or(V::Eq(v, '\t'), V::Eq(v, '\r'))));
  });
}

/// The first of the bytes `first` and `others` at or after `from`, or n.
template <class B = Native, std::same_as<char>... C>
inline size_t FindFirstOf(const char* s, size_t from, size_t n, char first, C... others) {
  return FindFlagged<B>(s, from, n, [=]<class V>(V, typename V::Vec v) {
    typename V::Vec flags = V::Eq(v, first);
    ((flags = V::Or(flags, V::Eq(v, others))), ...);
    return flags;
  });
}

/// Copies from `from` to `to` a block at a time up to the first `stop` byte, moving both
/// past what was copied, while blocks start before `limit` (the first block always); true
/// when the stop was found, with `from` on it. Whole blocks are read and written: a block
/// past `limit` must be readable and writable, bytes past the stop may have been written,
/// and a stop found there, up to a block past `limit`, counts.
template <class B = Native>
inline bool CopyToStop(const char*& from, const char* limit, char*& to, char stop) {
  do {
    const typename B::Vec v = B::Load(from);
    B::Store(to, v);
    const typename B::Mask mask = B::ToMask(B::Eq(v, stop));
    if (mask != 0) {
      from += First<B>(mask);
      to += First<B>(mask);
      return true;
    }
    from += B::kBytes;
    to += B::kBytes;
  } while (from < limit);
  return false;
}

/// Writes from[0, n) to to[0, n) with the ASCII capital letters lower-cased; `to` is
/// `from` or does not overlap it.
template <class B = Native>
inline void LowerAscii(const char* from, size_t n, char* to) {
  if constexpr (B::kBytes > 1) {
    if (n < B::kBytes) return LowerAscii<typename B::Narrower>(from, n, to);
  }
  if (n == 0) return;
  // The last block ends at n and may overlap the one before it: lower-casing twice
  // changes nothing.
  for (size_t i = 0;; i += B::kBytes) {
    if (i > n - B::kBytes) i = n - B::kBytes;
    const typename B::Vec v = B::Load(from + i);
    B::Store(to + i, B::Or(v, B::Select(B::InRange(v, 'A', 'Z'), 0x20)));
    if (i == n - B::kBytes) return;
  }
}

/// The bytes of the block at p that a walk through a JSON string stops at: the quote, the
/// backslash, the controls and the bytes past ASCII.
template <class B = Native>
inline typename B::Mask JsonStringStops(const char* p) {
  const typename B::Vec v = B::Load(p);
  return B::ToMask(B::Or(B::Or(B::Eq(v, '"'), B::Eq(v, '\\')), B::ControlOrNonAscii(v)));
}

/// A wide block: what a string that is only passed over is checked in.
inline constexpr size_t kWideBytes = 64;

/// The bytes of a wide block by kind, one bit a byte, the first byte the lowest.
struct JsonStringMasks {
  uint64_t backslashes = 0;
  uint64_t quotes = 0;
  uint64_t others = 0;  // the controls and the bytes past ASCII
};

/// The flags of the blocks of a wide block as one mask of one bit a byte.
template <class B>
inline uint64_t WideBits(const typename B::Vec (&flags)[kWideBytes / B::kBytes]) {
  if constexpr (requires { B::WideBits(flags); }) {
    return B::WideBits(flags);
  } else {
    uint64_t bits = 0;
    for (size_t k = 0; k < kWideBytes / B::kBytes; ++k) bits |= B::Bits(flags[k]) << (k * B::kBytes);
    return bits;
  }
}

/// The kWideBytes at p as JsonStringMasks.
template <class B = Native>
inline JsonStringMasks JsonStringWide(const char* p) {
  constexpr size_t kBlocks = kWideBytes / B::kBytes;
  typename B::Vec backslashes[kBlocks];
  typename B::Vec quotes[kBlocks];
  typename B::Vec others[kBlocks];
  for (size_t k = 0; k < kBlocks; ++k) {
    const typename B::Vec v = B::Load(p + k * B::kBytes);
    backslashes[k] = B::Eq(v, '\\');
    quotes[k] = B::Eq(v, '"');
    others[k] = B::ControlOrNonAscii(v);
  }
  typename B::Vec any_other = others[0];
  for (size_t k = 1; k < kBlocks; ++k) any_other = B::Or(any_other, others[k]);
  JsonStringMasks masks;
  masks.backslashes = WideBits<B>(backslashes);
  masks.quotes = WideBits<B>(quotes);
  // Most wide blocks hold no such byte, and one mask says so.
  if (B::ToMask(any_other) != 0) masks.others = WideBits<B>(others);
  return masks;
}

}  // namespace scan
