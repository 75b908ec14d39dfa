// base/scan_testing.h - the scanning kernels read one byte at a time, for tests and fuzzing.
// Every backend of base/scan.h must give exactly these answers; FindDisagreement and
// CopyDisagreement run one backend's kernels on a stretch and name the first that does not.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/scan.h"

/// AsciiEnd as the rule reads: the first byte >= 0x80 at or after `from`, or the end.
inline size_t AsciiEndOneAtATime(std::string_view s, size_t from) {
  while (from < s.size() && static_cast<unsigned char>(s[from]) < 0x80) ++from;
  return from;
}

/// XmlSpaceEnd as the rule reads.
inline size_t XmlSpaceEndOneAtATime(std::string_view s, size_t from) {
  while (from < s.size() && (s[from] == ' ' || s[from] == '\t' || s[from] == '\n' || s[from] == '\r')) ++from;
  return from;
}

/// FindFirstOf as the rule reads: the first byte of `set` at or after `from`, or the end.
inline size_t FindFirstOfOneAtATime(std::string_view s, size_t from, std::string_view set) {
  while (from < s.size() && set.find(s[from]) == std::string_view::npos) ++from;
  return from;
}

/// Whether a walk through a JSON string stops at `c`: the quote, the backslash, a control or
/// a byte past ASCII.
inline bool JsonStringStopsAt(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '"' || c == '\\' || u < 0x20 || u >= 0x80;
}

/// The bytes of `bytes` (64 at most) that `flagged` holds, as bit k for byte k.
template <class Flagged>
uint64_t FlagsOneAtATime(std::string_view bytes, Flagged flagged) {
  uint64_t flags = 0;
  for (size_t k = 0; k < bytes.size(); ++k) flags |= flagged(bytes[k]) ? uint64_t{1} << k : 0;
  return flags;
}

/// The bytes that a block's mask flags, as bit k for byte k, read through First and From.
template <class B>
uint64_t FlagsOfMask(typename B::Mask mask) {
  uint64_t flags = 0;
  while (mask != 0) {
    const size_t k = scan::First<B>(mask);
    flags |= uint64_t{1} << k;
    if (k + 1 == B::kBytes) break;
    mask &= scan::From<B>(k + 1);
  }
  return flags;
}

/// LowerAscii as the rule reads.
inline std::string LowerAsciiOneAtATime(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

/// A copy of `s` in storage of exactly its size, so that a sanitizer sees any read or
/// write past it.
inline std::unique_ptr<char[]> ExactCopy(std::string_view s) {
  std::unique_ptr<char[]> copy(new char[s.size()]);
  if (!s.empty()) std::memcpy(copy.get(), s.data(), s.size());
  return copy;
}

/// Runs backend B's finding kernels on `s` from `from`, FindFirstOf for the bytes of `set`
/// (one to three of them), and names the first that disagrees with the reading one byte
/// at a time, or gives "". `s` should end where its storage does (see ExactCopy).
template <class B>
std::string FindDisagreement(std::string_view s, size_t from, std::string_view set) {
  const char* p = s.data();
  const size_t n = s.size();
  if (scan::AsciiEnd<B>(p, from, n) != AsciiEndOneAtATime(s, from)) return "AsciiEnd";
  if (scan::XmlSpaceEnd<B>(p, from, n) != XmlSpaceEndOneAtATime(s, from)) return "XmlSpaceEnd";
  size_t found = 0;
  switch (set.size()) {
    case 1:
      found = scan::FindFirstOf<B>(p, from, n, set[0]);
      break;
    case 2:
      found = scan::FindFirstOf<B>(p, from, n, set[0], set[1]);
      break;
    default:
      found = scan::FindFirstOf<B>(p, from, n, set[0], set[1], set[2]);
      break;
  }
  if (found != FindFirstOfOneAtATime(s, from, set.substr(0, 3))) return "FindFirstOf";

  // The JSON string walk's masks, of the block and of the wide block that start at `from`.
  const std::string_view rest = s.substr(from);
  if (rest.size() >= B::kBytes && FlagsOfMask<B>(scan::JsonStringStops<B>(p + from)) !=
                                      FlagsOneAtATime(rest.substr(0, B::kBytes), JsonStringStopsAt)) {
    return "JsonStringStops";
  }
  if (rest.size() >= scan::kWideBytes) {
    const std::string_view wide = rest.substr(0, scan::kWideBytes);
    const scan::JsonStringMasks masks = scan::JsonStringWide<B>(p + from);
    if (masks.backslashes != FlagsOneAtATime(wide, [](char c) { return c == '\\'; }) ||
        masks.quotes != FlagsOneAtATime(wide, [](char c) { return c == '"'; }) ||
        masks.others !=
            FlagsOneAtATime(wide, [](char c) { return c != '"' && c != '\\' && JsonStringStopsAt(c); })) {
      return "JsonStringWide";
    }
  }
  return "";
}

/// Runs backend B's writing kernels on `s`, CopyToStop to the byte `stop`, and names the
/// first that disagrees with the reading one byte at a time, or gives "".
template <class B>
std::string CopyDisagreement(std::string_view s, char stop) {
  // Copying reads and writes whole blocks, up to a block past its limit (the end of `s`):
  // the room past it is as much as the kernel may touch, and holds stop bytes. A stop
  // there may be found or not; one before the limit must be.
  const std::string padded = std::string(s) + std::string(B::kBytes, stop);
  const std::unique_ptr<char[]> source = ExactCopy(padded);
  const std::unique_ptr<char[]> copy = ExactCopy(std::string(padded.size(), '\0'));
  const char* from = source.get();
  char* to = copy.get();
  const bool stopped = scan::CopyToStop<B>(from, source.get() + s.size(), to, stop);
  const size_t passed = static_cast<size_t>(from - source.get());
  const size_t first = FindFirstOfOneAtATime(padded, 0, std::string_view(&stop, 1));
  const bool found_right = stopped ? passed == first : first >= s.size() && passed >= s.size();
  const size_t kept = std::min(passed, padded.size());
  if (!found_right || to - copy.get() != from - source.get() ||
      std::string_view(copy.get(), kept) != std::string_view(padded).substr(0, kept)) {
    return "CopyToStop";
  }
  const std::string want = LowerAsciiOneAtATime(s);
  const std::unique_ptr<char[]> exact = ExactCopy(s);
  const std::unique_ptr<char[]> lower = ExactCopy(s);
  scan::LowerAscii<B>(exact.get(), s.size(), lower.get());
  if (std::string_view(lower.get(), s.size()) != want) return "LowerAscii";
  const std::unique_ptr<char[]> in_place = ExactCopy(s);
  scan::LowerAscii<B>(in_place.get(), s.size(), in_place.get());
  if (std::string_view(in_place.get(), s.size()) != want) return "LowerAscii in place";
  return "";
}
