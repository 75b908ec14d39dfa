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
  // The byte c where flagged, 0 elsewhere.
  static Vec Select(Vec flags, char c) { return flags * static_cast<unsigned char>(c); }
  static Mask ToMask(Vec flags) { return flags; }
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
  static Vec Select(Vec flags, char c) {
    return static_cast<T>((flags >> 7) * static_cast<unsigned char>(c));
  }
  static Mask ToMask(Vec flags) { return flags; }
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
  static Vec Select(Vec flags, char c) { return _mm_and_si128(flags, _mm_set1_epi8(c)); }
  static Mask ToMask(Vec flags) { return static_cast<Mask>(_mm_movemask_epi8(flags)); }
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
  static Vec Select(Vec flags, char c) { return vandq_u8(flags, vdupq_n_u8(static_cast<uint8_t>(c))); }
  static Mask ToMask(Vec flags) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(flags), 4)), 0);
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
    mask &= static_cast<typename B::Mask>(~typename B::Mask{0} << ((i - last) * B::kBitsPerByte));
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

}  // namespace scan
