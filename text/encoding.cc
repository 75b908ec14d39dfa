// text/encoding.cc - label lookup and the decoders of the WHATWG Encoding Standard.
// Every decoder runs in one forward pass; where a decoder's rule puts bytes back into the
// stream, they are always the ones just read, so the cursor simply steps back over them.

#include "text/encoding.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "base/ascii.h"
#include "base/utf8.h"

namespace {

enum class Decoder {
  kUtf8,
  kSingleByte,
  kGb18030,  // GBK shares it
  kBig5,
  kEucJp,
  kIso2022Jp,
  kShiftJis,
  kEucKr,
  kReplacement,
  kUtf16Be,
  kUtf16Le,
  kXUserDefined,
};

struct LabelEntry {
  std::string_view label;
  std::string_view encoding;
};

struct SingleByteEntry {
  std::string_view encoding;
  const uint16_t* index;
};

struct Gb18030Range {
  uint32_t pointer;
  uint32_t code_point;
};

#include "text/encoding_labels.inc"
#include "text/encoding_multi_byte.inc"
#include "text/encoding_single_byte.inc"

}  // namespace

struct Encoding {
  std::string_view name;
  Decoder decoder;
  const uint16_t* index;  // single-byte encodings only: code points of 0x80..0xFF
};

namespace {

// In the order of the label data, which a static_assert below checks.
constexpr Encoding kEncodings[] = {
    {"UTF-8", Decoder::kUtf8, nullptr},
    {"IBM866", Decoder::kSingleByte, kIndexIbm866},
    {"ISO-8859-2", Decoder::kSingleByte, kIndexIso8859_2},
    {"ISO-8859-3", Decoder::kSingleByte, kIndexIso8859_3},
    {"ISO-8859-4", Decoder::kSingleByte, kIndexIso8859_4},
    {"ISO-8859-5", Decoder::kSingleByte, kIndexIso8859_5},
    {"ISO-8859-6", Decoder::kSingleByte, kIndexIso8859_6},
    {"ISO-8859-7", Decoder::kSingleByte, kIndexIso8859_7},
    {"ISO-8859-8", Decoder::kSingleByte, kIndexIso8859_8},
    {"ISO-8859-8-I", Decoder::kSingleByte, kIndexIso8859_8},
    {"ISO-8859-10", Decoder::kSingleByte, kIndexIso8859_10},
    {"ISO-8859-13", Decoder::kSingleByte, kIndexIso8859_13},
    {"ISO-8859-14", Decoder::kSingleByte, kIndexIso8859_14},
    {"ISO-8859-15", Decoder::kSingleByte, kIndexIso8859_15},
    {"ISO-8859-16", Decoder::kSingleByte, kIndexIso8859_16},
    {"KOI8-R", Decoder::kSingleByte, kIndexKoi8R},
    {"KOI8-U", Decoder::kSingleByte, kIndexKoi8U},
    {"macintosh", Decoder::kSingleByte, kIndexMacintosh},
    {"windows-874", Decoder::kSingleByte, kIndexWindows874},
    {"windows-1250", Decoder::kSingleByte, kIndexWindows1250},
    {"windows-1251", Decoder::kSingleByte, kIndexWindows1251},
    {"windows-1252", Decoder::kSingleByte, kIndexWindows1252},
    {"windows-1253", Decoder::kSingleByte, kIndexWindows1253},
    {"windows-1254", Decoder::kSingleByte, kIndexWindows1254},
    {"windows-1255", Decoder::kSingleByte, kIndexWindows1255},
    {"windows-1256", Decoder::kSingleByte, kIndexWindows1256},
    {"windows-1257", Decoder::kSingleByte, kIndexWindows1257},
    {"windows-1258", Decoder::kSingleByte, kIndexWindows1258},
    {"x-mac-cyrillic", Decoder::kSingleByte, kIndexXMacCyrillic},
    {"GBK", Decoder::kGb18030, nullptr},
    {"gb18030", Decoder::kGb18030, nullptr},
    {"Big5", Decoder::kBig5, nullptr},
    {"EUC-JP", Decoder::kEucJp, nullptr},
    {"ISO-2022-JP", Decoder::kIso2022Jp, nullptr},
    {"Shift_JIS", Decoder::kShiftJis, nullptr},
    {"EUC-KR", Decoder::kEucKr, nullptr},
    {"replacement", Decoder::kReplacement, nullptr},
    {"UTF-16BE", Decoder::kUtf16Be, nullptr},
    {"UTF-16LE", Decoder::kUtf16Le, nullptr},
    {"x-user-defined", Decoder::kXUserDefined, nullptr},
};

consteval bool EncodingsMatchData() {
  if (std::size(kEncodings) != std::size(kEncodingNamesInOrder)) return false;
  for (size_t i = 0; i < std::size(kEncodings); ++i) {
    if (kEncodings[i].name != kEncodingNamesInOrder[i]) return false;
  }
  return true;
}
static_assert(EncodingsMatchData(), "kEncodings must list the data's encodings in its order");

struct LabelRow {
  std::string_view label;
  const Encoding* encoding;
};

consteval std::array<LabelRow, std::size(kLabels)> ResolveLabels() {
  std::array<LabelRow, std::size(kLabels)> rows{};
  for (size_t i = 0; i < std::size(kLabels); ++i) {
    rows[i].label = kLabels[i].label;
    for (const Encoding& e : kEncodings) {
      if (e.name == kLabels[i].encoding) rows[i].encoding = &e;
    }
  }
  return rows;
}
constexpr std::array<LabelRow, std::size(kLabels)> kLabelRows = ResolveLabels();

consteval bool LabelsResolvedAndSorted() {
  for (size_t i = 0; i < kLabelRows.size(); ++i) {
    if (kLabelRows[i].encoding == nullptr) return false;
    if (i > 0 && !(kLabelRows[i - 1].label < kLabelRows[i].label)) return false;
  }
  return true;
}
static_assert(LabelsResolvedAndSorted(), "every label must name a known encoding, in sorted order");

consteval size_t LongestLabel() {
  size_t longest = 0;
  for (const LabelRow& row : kLabelRows) longest = std::max(longest, row.label.size());
  return longest;
}

// The white space a label may be padded with: tab, line feed, form feed, carriage return and
// space, but not the vertical tab that IsAsciiSpace also takes.
constexpr bool IsLabelSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

constexpr char32_t kReplacementChar = 0xFFFD;

void AppendReplacement(std::string& out) { out.append("\xEF\xBF\xBD"); }

uint8_t ByteAt(std::string_view in, size_t i) { return static_cast<uint8_t>(in[i]); }

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// Worst case for decoders in which an ASCII byte never yields more than itself: any other
// byte yields at most three bytes of UTF-8 (U+FFFD, or its share of a longer sequence).
size_t AsciiFriendlyBound(std::string_view in) {
  size_t non_ascii = 0;
  for (char c : in) non_ascii += static_cast<uint8_t>(c) >> 7;
  return in.size() + 2 * non_ascii;
}

// Appends a code point taken from an index; false when the index has none there (0).
bool AppendMapped(char32_t cp, std::string& out) {
  if (cp == 0) return false;
  AppendUtf8(out, cp);
  return true;
}

// A pair of bytes that maps to nothing is one error. A trail byte that is ASCII was
// no part of the pair and is read again on its own: returns how far the cursor steps back.
size_t PairError(uint8_t trail, std::string& out) {
  AppendReplacement(out);
  return trail < 0x80 ? 1 : 0;
}

// The shape of the two-byte decoders: a lead byte waits for its trail, and
// the end of the input inside a pair is one error. `single(b, out)` handles a byte
// outside a pair and returns whether it is a lead; `pair(lead, trail, out)` appends
// the pair's code points and returns false when it has none.
template <bool (*single)(uint8_t, std::string&), bool (*pair)(uint8_t, uint8_t, std::string&)>
void DecodeLeadTrail(std::string_view in, std::string& out) {
  out.reserve(AsciiFriendlyBound(in));
  const size_t n = in.size();
  uint8_t lead = 0;  // never a lead byte of any encoding
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = ByteAt(in, i);
    if (lead == 0) {
      if (single(b, out)) lead = b;
      continue;
    }
    const uint8_t l = lead;
    lead = 0;
    if (!pair(l, b, out)) i -= PairError(b, out);
  }
  if (lead != 0) AppendReplacement(out);
}

// Outside a pair, Big5 and EUC-KR take ASCII as it is and 0x81 to 0xFE as leads.
bool AsciiOrLead(uint8_t b, std::string& out) {
  if (b < 0x80) {
    out.push_back(static_cast<char>(b));
    return false;
  }
  if (InRange(b, 0x81, 0xFE)) return true;
  AppendReplacement(out);
  return false;
}

// Single-byte decoders: ASCII stands for itself, every other byte for `high(b)`.
template <typename High>
void DecodeByteWise(std::string_view in, std::string& out, High high) {
  out.reserve(AsciiFriendlyBound(in));
  for (char c : in) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      AppendUtf8(out, high(b));
    }
  }
}

void DecodeUtf8(std::string_view in, std::string& out) {
  const size_t first_bad = FindInvalidUtf8(in);
  if (first_bad == std::string_view::npos) {
    out.append(in);
    return;
  }
  out.reserve(first_bad + AsciiFriendlyBound(in.substr(first_bad)));
  out.append(in.substr(0, first_bad));
  const size_t n = in.size();
  size_t i = first_bad;
  while (i < n) {
    const uint8_t b = ByteAt(in, i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    size_t needed;
    uint8_t lower = 0x80;
    uint8_t upper = 0xBF;
    if (InRange(b, 0xC2, 0xDF)) {
      needed = 1;
    } else if (InRange(b, 0xE0, 0xEF)) {
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
      needed = 2;
    } else if (InRange(b, 0xF0, 0xF4)) {
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
      needed = 3;
    } else {
      AppendReplacement(out);
      ++i;
      continue;
    }
    // A sequence is either whole and valid, copied as it stands, or cut short at its first
    // unfit byte: its maximal subpart becomes one U+FFFD and the unfit byte starts afresh.
    size_t j = i + 1;
    size_t seen = 0;
    while (seen < needed && j < n && InRange(ByteAt(in, j), lower, upper)) {
      lower = 0x80;
      upper = 0xBF;
      ++seen;
      ++j;
    }
    if (seen == needed) {
      out.append(in.substr(i, j - i));
    } else {
      AppendReplacement(out);
    }
    i = j;
  }
}

void DecodeSingleByte(const uint16_t* index, std::string_view in, std::string& out) {
  DecodeByteWise(in, out, [index](uint8_t b) -> char32_t {
    const char32_t cp = index[b - 0x80];
    return cp != 0 ? cp : kReplacementChar;
  });
}

void DecodeXUserDefined(std::string_view in, std::string& out) {
  DecodeByteWise(in, out, [](uint8_t b) -> char32_t { return 0xF780 + b - 0x80; });
}

void DecodeReplacement(std::string_view in, std::string& out) {
  if (!in.empty()) AppendReplacement(out);
}

void DecodeUtf16(bool big_endian, std::string_view in, std::string& out) {
  out.reserve(3 * (in.size() / 2) + 3);
  const size_t n = in.size();
  char32_t lead_surrogate = 0;  // 0: none pending
  size_t i = 0;
  while (i + 1 < n) {
    const uint8_t first = ByteAt(in, i);
    const uint8_t second = ByteAt(in, i + 1);
    const char32_t unit = big_endian ? (first << 8 | second) : (second << 8 | first);
    i += 2;
    if (lead_surrogate != 0) {
      const char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // The unit that broke the pair is read again on its own.
      i -= 2;
      AppendReplacement(out);
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendReplacement(out);
    } else {
      AppendUtf8(out, unit);
    }
  }
  // A pending lead surrogate and an odd final byte together make one error, not two.
  if (lead_surrogate != 0 || i < n) AppendReplacement(out);
}

// The code point of a four-byte gb18030 sequence's pointer, or 0 when it has none.
char32_t Gb18030RangesCodePoint(uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  const Gb18030Range* end = std::end(kGb18030Ranges);
  const Gb18030Range* next =
      std::upper_bound(std::begin(kGb18030Ranges), end, pointer,
                       [](uint32_t p, const Gb18030Range& r) { return p < r.pointer; });
  const Gb18030Range& range = *(next - 1);  // the first range starts at pointer 0
  return range.code_point + (pointer - range.pointer);
}

void DecodeGb18030(std::string_view in, std::string& out) {
  out.reserve(AsciiFriendlyBound(in));
  const size_t n = in.size();
  uint8_t first = 0, second = 0, third = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = ByteAt(in, i);
    if (third != 0) {
      if (!InRange(b, 0x30, 0x39)) {
        // Only the first byte is lost; the second, the third and this one are read again.
        i -= 3;
        first = second = third = 0;
        AppendReplacement(out);
        continue;
      }
      const uint32_t pointer =
          (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) + (third - 0x81) * 10 + (b - 0x30);
      first = second = third = 0;
      const char32_t cp = Gb18030RangesCodePoint(pointer);
      AppendUtf8(out, cp != 0 ? cp : kReplacementChar);
      continue;
    }
    if (second != 0) {
      if (InRange(b, 0x81, 0xFE)) {
        third = b;
        continue;
      }
      i -= 2;
      first = second = 0;
      AppendReplacement(out);
      continue;
    }
    if (first != 0) {
      if (InRange(b, 0x30, 0x39)) {
        second = b;
        continue;
      }
      const uint8_t lead = first;
      first = 0;
      char32_t cp = 0;
      if (InRange(b, 0x40, 0x7E) || InRange(b, 0x80, 0xFE)) {
        const uint8_t offset = b < 0x7F ? 0x40 : 0x41;
        cp = kIndexGb18030[(lead - 0x81) * 190 + (b - offset)];
      }
      if (!AppendMapped(cp, out)) i -= PairError(b, out);
      continue;
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x80) {
      AppendUtf8(out, 0x20AC);
    } else if (b != 0xFF) {
      first = b;
    } else {
      AppendReplacement(out);
    }
  }
  if (first != 0 || second != 0 || third != 0) AppendReplacement(out);
}

// Four Big5 pointers stand for a letter with a combining mark: two code points.
struct Big5Combined {
  uint32_t pointer;
  char32_t letter;
  char32_t mark;
};
constexpr Big5Combined kBig5Combined[] = {
    {1133, 0x00CA, 0x0304},
    {1135, 0x00CA, 0x030C},
    {1164, 0x00EA, 0x0304},
    {1166, 0x00EA, 0x030C},
};

consteval bool Big5CombinedOutsideIndex() {
  for (const Big5Combined& combined : kBig5Combined) {
    if (kIndexBig5[combined.pointer] != 0) return false;
  }
  return true;
}
static_assert(Big5CombinedOutsideIndex(), "the index must leave the combined pointers empty");

bool Big5Pair(uint8_t lead, uint8_t b, std::string& out) {
  if (!InRange(b, 0x40, 0x7E) && !InRange(b, 0xA1, 0xFE)) return false;
  const uint8_t offset = b < 0x7F ? 0x40 : 0x62;
  const uint32_t pointer = (lead - 0x81) * 157 + (b - offset);
  const char32_t cp = kIndexBig5[pointer];
  if (cp != 0) {
    AppendUtf8(out, cp);
    return true;
  }
  for (const Big5Combined& combined : kBig5Combined) {
    if (combined.pointer == pointer) {
      AppendUtf8(out, combined.letter);
      AppendUtf8(out, combined.mark);
      return true;
    }
  }
  return false;
}

void DecodeBig5(std::string_view in, std::string& out) { DecodeLeadTrail<AsciiOrLead, Big5Pair>(in, out); }

void DecodeEucJp(std::string_view in, std::string& out) {
  out.reserve(AsciiFriendlyBound(in));
  const size_t n = in.size();
  uint8_t lead = 0;
  bool jis0212 = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = ByteAt(in, i);
    if (lead == 0x8E && InRange(b, 0xA1, 0xDF)) {
      lead = 0;
      AppendUtf8(out, 0xFF61 - 0xA1 + b);
      continue;
    }
    if (lead == 0x8F && InRange(b, 0xA1, 0xFE)) {
      jis0212 = true;
      lead = b;
      continue;
    }
    if (lead != 0) {
      const uint8_t l = lead;
      lead = 0;
      char32_t cp = 0;
      if (InRange(l, 0xA1, 0xFE) && InRange(b, 0xA1, 0xFE)) {
        const size_t pointer = (l - 0xA1) * 94 + (b - 0xA1);
        cp = jis0212 ? kIndexJis0212[pointer] : kIndexJis0208[pointer];
      }
      jis0212 = false;
      if (!AppendMapped(cp, out)) i -= PairError(b, out);
      continue;
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x8E || b == 0x8F || InRange(b, 0xA1, 0xFE)) {
      lead = b;
    } else {
      AppendReplacement(out);
    }
  }
  if (lead != 0) AppendReplacement(out);
}

// ISO-2022-JP's decoder state. Each step reads one byte, or the end of the input, and
// returns how many bytes the cursor steps back to read again.
class Iso2022JpDecoder {
 public:
  explicit Iso2022JpDecoder(std::string& out) : out_(out) {}

  bool Finished() const { return finished_; }

  size_t Step(bool at_end, uint8_t b) {
    switch (state_) {
      case State::kAscii:
      case State::kRoman:
      case State::kKatakana:
      case State::kLeadByte:
        if (at_end) {
          finished_ = true;
        } else if (b == 0x1B) {
          state_ = State::kEscapeStart;
        } else {
          output_ = false;
          Text(b);
        }
        return 0;
      case State::kTrailByte:
        return Trail(at_end, b);
      case State::kEscapeStart:
        if (!at_end && (b == 0x24 || b == 0x28)) {
          lead_ = b;
          state_ = State::kEscape;
          return 0;
        }
        output_ = false;
        state_ = output_state_;
        AppendReplacement(out_);
        return 1;
      case State::kEscape:
        return Escape(at_end, b);
    }
    return 0;
  }

 private:
  enum class State { kAscii, kRoman, kKatakana, kLeadByte, kTrailByte, kEscapeStart, kEscape };

  // A byte of text in one of the four states that hold text.
  void Text(uint8_t b) {
    if (state_ == State::kLeadByte) {
      if (InRange(b, 0x21, 0x7E)) {
        lead_ = b;
        state_ = State::kTrailByte;
      } else {
        AppendReplacement(out_);
      }
    } else if (state_ == State::kKatakana) {
      if (InRange(b, 0x21, 0x5F)) {
        AppendUtf8(out_, 0xFF61 - 0x21 + b);
      } else {
        AppendReplacement(out_);
      }
    } else if (b >= 0x80 || b == 0x0E || b == 0x0F) {
      AppendReplacement(out_);
    } else if (state_ == State::kRoman && b == 0x5C) {
      AppendUtf8(out_, 0x00A5);
    } else if (state_ == State::kRoman && b == 0x7E) {
      AppendUtf8(out_, 0x203E);
    } else {
      out_.push_back(static_cast<char>(b));
    }
  }

  size_t Trail(bool at_end, uint8_t b) {
    if (at_end) {
      state_ = State::kLeadByte;
      AppendReplacement(out_);
      return 1;
    }
    if (b == 0x1B) {
      state_ = State::kEscapeStart;
      AppendReplacement(out_);
      return 0;
    }
    state_ = State::kLeadByte;
    if (InRange(b, 0x21, 0x7E)) {
      const char32_t cp = kIndexJis0208[(lead_ - 0x21) * 94 + (b - 0x21)];
      AppendUtf8(out_, cp != 0 ? cp : kReplacementChar);
    } else {
      AppendReplacement(out_);
    }
    return 0;
  }

  size_t Escape(bool at_end, uint8_t b) {
    // The escape sequences that switch state: ESC ( B, ESC ( J, ESC ( I, ESC $ @ and ESC $ B.
    struct Sequence {
      uint8_t first, second;
      State next;
    };
    static constexpr Sequence kSequences[] = {
        {0x28, 0x42, State::kAscii},    {0x28, 0x4A, State::kRoman},    {0x28, 0x49, State::kKatakana},
        {0x24, 0x40, State::kLeadByte}, {0x24, 0x42, State::kLeadByte},
    };
    const uint8_t first = lead_;
    lead_ = 0;
    for (const Sequence& sequence : kSequences) {
      if (at_end || sequence.first != first || sequence.second != b) continue;
      state_ = output_state_ = sequence.next;
      // A second escape sequence with nothing decoded since the first is an error.
      if (output_) AppendReplacement(out_);
      output_ = true;
      return 0;
    }
    // Both bytes after the escape are read again in the state the escape interrupted.
    output_ = false;
    state_ = output_state_;
    AppendReplacement(out_);
    return 2;
  }

  std::string& out_;
  State state_ = State::kAscii;
  State output_state_ = State::kAscii;
  uint8_t lead_ = 0;
  bool output_ = false;  // set right after an escape sequence
  bool finished_ = false;
};

void DecodeIso2022Jp(std::string_view in, std::string& out) {
  // Escape sequences and shift bytes are ASCII and can each turn into U+FFFD.
  out.reserve(3 * in.size());
  Iso2022JpDecoder decoder(out);
  const size_t n = in.size();
  // i == n stands for the end of the input, which some states read more than once.
  for (size_t i = 0; !decoder.Finished(); ++i) {
    const bool at_end = i == n;
    i -= decoder.Step(at_end, at_end ? 0 : ByteAt(in, i));
  }
}

bool ShiftJisSingle(uint8_t b, std::string& out) {
  if (b <= 0x80) {
    AppendUtf8(out, b);
  } else if (InRange(b, 0xA1, 0xDF)) {
    AppendUtf8(out, 0xFF61 - 0xA1 + b);
  } else if (InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC)) {
    return true;
  } else {
    AppendReplacement(out);
  }
  return false;
}

bool ShiftJisPair(uint8_t lead, uint8_t b, std::string& out) {
  if (!InRange(b, 0x40, 0x7E) && !InRange(b, 0x80, 0xFC)) return false;
  const uint8_t offset = b < 0x7F ? 0x40 : 0x41;
  const uint8_t lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
  const uint32_t pointer = (lead - lead_offset) * 188 + (b - offset);
  // The user-defined area maps onto the Private Use Area.
  if (pointer >= 8836 && pointer <= 10715) return AppendMapped(0xE000 - 8836 + pointer, out);
  return AppendMapped(kIndexJis0208[pointer], out);
}

void DecodeShiftJis(std::string_view in, std::string& out) {
  DecodeLeadTrail<ShiftJisSingle, ShiftJisPair>(in, out);
}

bool EucKrPair(uint8_t lead, uint8_t b, std::string& out) {
  return InRange(b, 0x41, 0xFE) && AppendMapped(kIndexEucKr[(lead - 0x81) * 190 + (b - 0x41)], out);
}

void DecodeEucKr(std::string_view in, std::string& out) { DecodeLeadTrail<AsciiOrLead, EucKrPair>(in, out); }

// Appends the decoding of `bytes` to `out`.
void DecodeInto(const Encoding* encoding, std::string_view bytes, std::string& out) {
  switch (encoding->decoder) {
    case Decoder::kUtf8:
      DecodeUtf8(bytes, out);
      break;
    case Decoder::kSingleByte:
      DecodeSingleByte(encoding->index, bytes, out);
      break;
    case Decoder::kGb18030:
      DecodeGb18030(bytes, out);
      break;
    case Decoder::kBig5:
      DecodeBig5(bytes, out);
      break;
    case Decoder::kEucJp:
      DecodeEucJp(bytes, out);
      break;
    case Decoder::kIso2022Jp:
      DecodeIso2022Jp(bytes, out);
      break;
    case Decoder::kShiftJis:
      DecodeShiftJis(bytes, out);
      break;
    case Decoder::kEucKr:
      DecodeEucKr(bytes, out);
      break;
    case Decoder::kReplacement:
      DecodeReplacement(bytes, out);
      break;
    case Decoder::kUtf16Be:
      DecodeUtf16(true, bytes, out);
      break;
    case Decoder::kUtf16Le:
      DecodeUtf16(false, bytes, out);
      break;
    case Decoder::kXUserDefined:
      DecodeXUserDefined(bytes, out);
      break;
  }
}

// Decoders that are back in their first state after reading a line feed: outside a
// sequence it is ASCII, and inside one it ends the sequence and is read again as ASCII.
// Input cut just after a line feed therefore decodes, piece by piece, as the whole does.
// ISO-2022-JP keeps its mode across lines, and UTF-16 has no line feed byte.
bool ResumesAfterLineFeed(Decoder decoder) {
  switch (decoder) {
    case Decoder::kUtf8:
    case Decoder::kSingleByte:
    case Decoder::kGb18030:
    case Decoder::kBig5:
    case Decoder::kEucJp:
    case Decoder::kShiftJis:
    case Decoder::kEucKr:
    case Decoder::kXUserDefined:
      return true;
    case Decoder::kIso2022Jp:
    case Decoder::kReplacement:
    case Decoder::kUtf16Be:
    case Decoder::kUtf16Le:
      return false;
  }
  return false;
}

}  // namespace

const Encoding* FindEncoding(std::string_view label) {
  while (!label.empty() && IsLabelSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsLabelSpace(label.back())) label.remove_suffix(1);
  constexpr size_t kLongest = LongestLabel();
  if (label.empty() || label.size() > kLongest) return nullptr;
  char buffer[kLongest];
  for (size_t i = 0; i < label.size(); ++i) buffer[i] = AsciiLower(label[i]);
  const std::string_view lower(buffer, label.size());
  const auto it = std::ranges::lower_bound(kLabelRows, lower, {}, &LabelRow::label);
  if (it == kLabelRows.end() || it->label != lower) return nullptr;
  return it->encoding;
}

std::string_view EncodingName(const Encoding* encoding) { return encoding->name; }

std::string DecodeToUtf8(const Encoding* encoding, std::string_view bytes) {
  std::string out;
  DecodeInto(encoding, bytes, out);
  return out;
}

std::string DecodeTailToUtf8(const Encoding* encoding, std::string_view text, size_t from,
                             const DecodedUpTo& decoded, size_t piece) {
  from = std::min(from, text.size());
  const std::string_view tail = text.substr(from);
  std::string out;
  if (!ResumesAfterLineFeed(encoding->decoder)) {
    out.append(text, 0, from);
    DecodeInto(encoding, tail, out);
    return out;
  }
  // Reserved whole, so the output is never moved; pages it does not fill are never touched.
  out.reserve(from + AsciiFriendlyBound(tail));
  out.append(text, 0, from);
  size_t at = 0;
  while (at < tail.size()) {
    const size_t line_feed = tail.find('\n', at + std::max<size_t>(piece, 1) - 1);
    const size_t end = line_feed == std::string_view::npos ? tail.size() : line_feed + 1;
    DecodeInto(encoding, tail.substr(at, end - at), out);
    if (decoded) decoded(from + end);
    at = end;
  }
  return out;
}
