// text/encoding_test.cc - labels, every decoder against its generated index, and the error rules.
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

using namespace std::string_view_literals;

namespace {

// The generated tables, read here as the decoders' reference.
struct LabelEntry {
  std::string_view label;
  std::string_view encoding;
};
struct SingleByteEntry {
  std::string_view encoding;
  const uint16_t* index;
};
#include "text/encoding_labels.inc"
#include "text/encoding_single_byte.inc"

std::string Decode(std::string_view label, std::string_view bytes) {
  const Encoding* encoding = FindEncoding(label);
  if (encoding == nullptr) {
    ADD_FAILURE() << "no encoding for label " << label;
    return "<no encoding>";
  }
  return DecodeToUtf8(encoding, bytes);
}

std::string Utf8Of(char32_t cp) {
  std::string out;
  AppendUtf8(out, cp);
  return out;
}

// Shows bytes as \xNN so a failing case can be read.
std::string Hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const auto b = static_cast<uint8_t>(c);
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

TEST(FindEncoding, Labels) {
  struct Case {
    std::string_view label;  // as a document might declare it
    std::string_view want;   // encoding name, or empty for no encoding
  };
  static constexpr Case kCases[] = {
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {" \t\n\f\rutf-8 \r\n", "UTF-8"},  // all five white space bytes trimmed
      {"unicode-1-1-utf-8", "UTF-8"},
      {"iso-8859-1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"ascii", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"iso-2022-kr", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"iso-2022-cn-ext", "replacement"},
      {"utf-16", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"utf-16be", "UTF-16BE"},
      {"ucs-2", "UTF-16LE"},
      {"gb2312", "GBK"},
      {"GB18030", "gb18030"},
      {"x-sjis", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"big5-hkscs", "Big5"},
      {"iso-8859-8-i", "ISO-8859-8-I"},
      {"visual", "ISO-8859-8"},
      {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},
      {"koi", "KOI8-R"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"X-User-Defined", "x-user-defined"},
      {"", ""},
      {" \t ", ""},
      {"\vutf-8", ""},        // vertical tab is not white space here
      {"utf-8\xC2\xA0", ""},  // nor is a no-break space
      {"utf-8 x", ""},        // inner space
      {"utf_8", ""},
      {"replacement", "replacement"},  // the encoding's own name is one of its labels
      {"REPLACEMENT ", "replacement"},
      {"utf-7", ""},
      {"iso-8859-11-extra-long-label-name", ""},
      {"utf-8\0"sv, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Hex(c.label));
    const Encoding* encoding = FindEncoding(c.label);
    if (c.want.empty()) {
      EXPECT_EQ(nullptr, encoding) << EncodingName(encoding);
    } else {
      ASSERT_NE(nullptr, encoding);
      EXPECT_EQ(c.want, EncodingName(encoding));
    }
  }
}

TEST(FindEncoding, EveryLabelInAnyCaseAndPadding) {
  for (const LabelEntry& entry : kLabels) {
    SCOPED_TRACE(entry.label);
    std::string upper(entry.label);
    for (char& c : upper) c = AsciiUpper(c);
    for (const std::string& label : {std::string(entry.label), upper, "\t " + upper + "\n"}) {
      const Encoding* encoding = FindEncoding(label);
      ASSERT_NE(nullptr, encoding) << label;
      EXPECT_EQ(entry.encoding, EncodingName(encoding)) << label;
    }
  }
}

TEST(FindEncoding, EveryNameIsALabel) {
  // The standard's 228 labels of its 40 encodings, each name among its own labels.
  EXPECT_EQ(228u, std::size(kLabels));
  EXPECT_EQ(40u, std::size(kEncodingNamesInOrder));
  for (std::string_view name : kEncodingNamesInOrder) {
    SCOPED_TRACE(name);
    const Encoding* encoding = FindEncoding(name);
    ASSERT_NE(nullptr, encoding);
    EXPECT_EQ(name, EncodingName(encoding));
  }
}

TEST(SingleByte, EveryByteFollowsItsIndex) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  for (const SingleByteEntry& entry : kSingleByteEncodings) {
    SCOPED_TRACE(entry.encoding);
    std::string want;
    for (int b = 0; b < 0x80; ++b) want.push_back(static_cast<char>(b));
    for (int b = 0x80; b < 0x100; ++b) {
      const char32_t cp = entry.index[b - 0x80];
      want += Utf8Of(cp != 0 ? cp : 0xFFFD);
    }
    EXPECT_EQ(want, Decode(entry.encoding, all_bytes));
    // Byte by byte too, so a failure names the byte.
    for (int b = 0x80; b < 0x100; ++b) {
      const char32_t cp = entry.index[b - 0x80];
      EXPECT_EQ(Utf8Of(cp != 0 ? cp : 0xFFFD), Decode(entry.encoding, std::string(1, static_cast<char>(b))))
          << "byte " << Hex(std::string(1, static_cast<char>(b)));
    }
  }
}

// Values read off the published index data by hand, so that a generator fault (an off-by-one
// row, a swapped index, nulls turned into code points) cannot hide behind the test above.
// Where Python's codecs differ from the standard, the standard's value is the one here.
TEST(SingleByte, HandCheckedValues) {
  struct Case {
    std::string_view label;
    uint8_t byte;
    char32_t want;  // 0xFFFD where the index has no entry
  };
  static constexpr Case kCases[] = {
      {"ibm866", 0x80, 0x0410},         {"ibm866", 0xFF, 0x00A0},
      {"iso-8859-2", 0xA1, 0x0104},     {"iso-8859-2", 0xFF, 0x02D9},
      {"iso-8859-3", 0xA1, 0x0126},     {"iso-8859-3", 0xA5, 0xFFFD},
      {"iso-8859-4", 0xA1, 0x0104},     {"iso-8859-4", 0xA2, 0x0138},
      {"iso-8859-5", 0xB0, 0x0410},     {"iso-8859-5", 0xF0, 0x2116},
      {"iso-8859-6", 0xC7, 0x0627},     {"iso-8859-6", 0xA1, 0xFFFD},
      {"iso-8859-7", 0xC1, 0x0391},     {"iso-8859-7", 0xA1, 0x2018},
      {"iso-8859-7", 0xFF, 0xFFFD},     {"iso-8859-8", 0xE0, 0x05D0},
      {"iso-8859-8", 0xBF, 0xFFFD},     {"iso-8859-8", 0xFD, 0x200E},
      {"iso-8859-8-i", 0xE0, 0x05D0},   {"iso-8859-8-i", 0xFD, 0x200E},
      {"iso-8859-10", 0xA1, 0x0104},    {"iso-8859-10", 0xBD, 0x2015},
      {"iso-8859-13", 0xA1, 0x201D},    {"iso-8859-13", 0xFF, 0x2019},
      {"iso-8859-14", 0xA1, 0x1E02},    {"iso-8859-14", 0xD0, 0x0174},
      {"iso-8859-15", 0xA4, 0x20AC},    {"iso-8859-15", 0xBC, 0x0152},
      {"iso-8859-16", 0xA4, 0x20AC},    {"iso-8859-16", 0xAA, 0x0218},
      {"koi8-r", 0xC1, 0x0430},         {"koi8-r", 0xE1, 0x0410},
      {"koi8-r", 0xA4, 0x2553},         {"koi8-u", 0xA4, 0x0454},
      {"koi8-u", 0xAE, 0x045E},  // Python's koi8_u: U+255D
      {"macintosh", 0x80, 0x00C4},      {"macintosh", 0xDB, 0x20AC},
      {"macintosh", 0xF0, 0xF8FF},      {"windows-874", 0x80, 0x20AC},
      {"windows-874", 0xA1, 0x0E01},    {"windows-874", 0xDB, 0xFFFD},
      {"windows-1250", 0x8A, 0x0160},   {"windows-1250", 0xA5, 0x0104},
      {"windows-1250", 0x81, 0x0081},  // Python's cp1250: undefined
      {"windows-1251", 0xC0, 0x0410},   {"windows-1251", 0x88, 0x20AC},
      {"windows-1252", 0x80, 0x20AC},   {"windows-1252", 0x81, 0x0081},
      {"windows-1252", 0x9F, 0x0178},   {"iso-8859-1", 0x80, 0x20AC},
      {"windows-1253", 0xC1, 0x0391},   {"windows-1253", 0xAA, 0xFFFD},
      {"windows-1254", 0xD0, 0x011E},   {"windows-1254", 0xFD, 0x0131},
      {"windows-1255", 0xE0, 0x05D0},   {"windows-1255", 0xCA, 0x05BA},  // Python: undefined
      {"windows-1255", 0xD9, 0xFFFD},   {"windows-1256", 0xC7, 0x0627},
      {"windows-1256", 0x81, 0x067E},   {"windows-1257", 0xC0, 0x0104},
      {"windows-1257", 0xA1, 0xFFFD},   {"windows-1258", 0xC3, 0x0102},
      {"windows-1258", 0xD2, 0x0309},   {"windows-1258", 0xFE, 0x20AB},
      {"x-mac-cyrillic", 0x80, 0x0410}, {"x-mac-cyrillic", 0xFF, 0x20AC},
  };
  for (const Case& c : kCases) {
    const std::string byte(1, static_cast<char>(c.byte));
    SCOPED_TRACE(std::string(c.label) + " " + Hex(byte));
    EXPECT_EQ(Utf8Of(c.want), Decode(c.label, byte));
  }
}

struct DecodeCase {
  std::string_view label;
  std::string_view bytes;
  std::string_view want;  // UTF-8
};

void RunCases(const DecodeCase* begin, const DecodeCase* end) {
  for (const DecodeCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->label) + " " + Hex(c->bytes));
    EXPECT_EQ(c->want, Decode(c->label, c->bytes));
  }
}

// The byte sequences were made with glibc's iconv from the UTF-8 text in the last column
// (iconv -f UTF-8 -t SHIFT_JIS, EUC-JP, ISO-2022-JP, GBK, GB18030, BIG5-HKSCS, EUC-KR, CP949)
// and checked against Python's codecs. Those encoders part from the standard in places this
// text avoids: glibc's SHIFT_JIS reads 0x81 0x60 as U+301C where the standard has U+FF5E,
// and glibc's GB18030 writes U+1E3F as 0xA8 0xBC where Python writes 0x81 0x35 0xF4 0x37;
// both are covered by hand-made cases below.
TEST(Decode, CjkText) {
  static constexpr DecodeCase kCases[] = {
      {"shift_jis",
       "\x8c\xe1\x94\x79\x82\xcd\x94\x4c\x82\xc5\x82\xa0\x82\xe9\x81\x42\x96\xbc\x91\x4f\x82\xcd"
       "\x82\xdc\x82\xbe\x96\xb3\x82\xa2\x81\x42",
       "吾輩は猫である。名前はまだ無い。"},
      {"shift_jis", "\xb6\xc0\xb6\xc5", "ｶﾀｶﾅ"},
      {"shift_jis", "\x81\x60", "\uFF5E"},
      {"euc-jp",
       "\xb8\xe3\xc7\xda\xa4\xcf\xc7\xad\xa4\xc7\xa4\xa2\xa4\xeb\xa1\xa3\xcc\xbe\xc1\xb0\xa4\xcf"
       "\xa4\xde\xa4\xc0\xcc\xb5\xa4\xa4\xa1\xa3",
       "吾輩は猫である。名前はまだ無い。"},
      {"euc-jp", "\x8e\xb6\x8e\xc0\x8e\xb6\x8e\xc5", "ｶﾀｶﾅ"},
      {"euc-jp", "\x8f\xb0\xa1", "丂"},  // JIS X 0212
      {"iso-2022-jp",
       "\x1b\x24\x42\x38\x63\x47\x5a\x24\x4f\x47\x2d\x24\x47\x24\x22\x24\x6b\x21\x23\x4c\x3e\x41"
       "\x30\x24\x4f\x24\x5e\x24\x40\x4c\x35\x24\x24\x21\x23\x1b\x28\x42",
       "吾輩は猫である。名前はまだ無い。"},
      {"iso-2022-jp", "\x1b\x28\x49\x31\x1b\x28\x42", "ｱ"},  // from ISO-2022-JP-3
      {"gbk", "\xd6\xd0\xce\xc4\xbc\xf2\xcc\xe5\xa3\xba\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7",
       "中文简体：你好，世界"},
      {"gbk", "\x80", "€"},  // what glibc's GBK writes for the euro sign
      {"gb18030", "\xd6\xd0\xce\xc4\xbc\xf2\xcc\xe5", "中文简体"},
      {"gb18030", "\x81\x30\x87\x32\xa2\xe3\x94\x39\xfc\x36\xa8\xbc", "Ä€😀ḿ"},
      {"gbk", "\x81\x30\x87\x32", "Ä"},           // four-byte sequences in GBK too
      {"gb18030", "\x81\x35\xf4\x37", "\uE7C7"},  // the one pointer outside the ranges
      {"big5", "\xc1\x63\xc5\xe9\xa4\xa4\xa4\xe5\xa1\x47\xa7\x41\xa6\x6e\xa1\x41\xa5\x40\xac\xc9",
       "繁體中文：你好，世界"},
      {"big5", "\xad\xbb\xb4\xe4\xa1\x47\x87\x45", "香港：𧉧"},  // HKSCS, beyond U+FFFF
      {"big5", "\x88\x62\x88\x64\x88\xa3\x88\xa5", "Ê̄Ê̌ê̄ê̌"},      // two code points each
      {"euc-kr", "\xc7\xd1\xb1\xb9\xbe\xee\x20\xc5\xd8\xbd\xba\xc6\xae", "한국어 텍스트"},
      {"euc-kr", "\x8c\x63\xb9\xe6\xb0\xa2\xc7\xcf", "똠방각하"},  // from CP949
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(Decode, Gb18030FourByteRanges) {
  static constexpr DecodeCase kCases[] = {
      {"gb18030", "\x81\x30\x81\x30", "\u0080"},      // pointer 0
      {"gb18030", "\x84\x31\xa4\x39", "\uFFFF"},      // pointer 39419, the last in the BMP
      {"gb18030", "\x84\x31\xa5\x30", "\uFFFD"},      // pointer 39420: none
      {"gb18030", "\x8f\x39\xfe\x39", "\uFFFD"},      // pointer 188999: none
      {"gb18030", "\x90\x30\x81\x30", "\U00010000"},  // pointer 189000
      {"gb18030", "\xe3\x32\x9a\x35", "\U0010FFFF"},  // pointer 1237575
      {"gb18030", "\xe3\x32\x9a\x36", "\uFFFD"},      // beyond U+10FFFF
      {"gb18030", "\xfe\x39\xfe\x39", "\uFFFD"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

// The 18 two-byte codes that the Encoding Standard moved out of the Private Use Area in
// 2024 (GB 18030-2022): the vertical forms and eight CJK radicals. Both labels share the
// index. The four-byte sequences of the same code points did not change.
TEST(Decode, Gb18030CodesMovedIn2024) {
  static constexpr DecodeCase kCases[] = {
      {"gb18030", "\xa6\xd9", "\uFE10"},
      {"gb18030", "\xa6\xda", "\uFE12"},
      {"gb18030", "\xa6\xdb", "\uFE11"},
      {"gb18030", "\xa6\xdc", "\uFE13"},
      {"gb18030", "\xa6\xdd", "\uFE14"},
      {"gb18030", "\xa6\xde", "\uFE15"},
      {"gb18030", "\xa6\xdf", "\uFE16"},
      {"gb18030", "\xa6\xec", "\uFE17"},
      {"gb18030", "\xa6\xed", "\uFE18"},
      {"gb18030", "\xa6\xf3", "\uFE19"},
      {"gb18030", "\xfe\x59", "\u9FB4"},
      {"gb18030", "\xfe\x61", "\u9FB5"},
      {"gb18030", "\xfe\x66", "\u9FB6"},
      {"gb18030", "\xfe\x67", "\u9FB7"},
      {"gb18030", "\xfe\x6d", "\u9FB8"},
      {"gb18030", "\xfe\x7e", "\u9FB9"},
      {"gb18030", "\xfe\x90", "\u9FBA"},
      {"gb18030", "\xfe\xa0", "\u9FBB"},
      {"gbk", "\xa6\xd9", "\uFE10"},
      {"gbk", "\xa6\xda", "\uFE12"},
      {"gbk", "\xa6\xdb", "\uFE11"},
      {"gbk", "\xa6\xdc", "\uFE13"},
      {"gbk", "\xa6\xdd", "\uFE14"},
      {"gbk", "\xa6\xde", "\uFE15"},
      {"gbk", "\xa6\xdf", "\uFE16"},
      {"gbk", "\xa6\xec", "\uFE17"},
      {"gbk", "\xa6\xed", "\uFE18"},
      {"gbk", "\xa6\xf3", "\uFE19"},
      {"gbk", "\xfe\x59", "\u9FB4"},
      {"gbk", "\xfe\x61", "\u9FB5"},
      {"gbk", "\xfe\x66", "\u9FB6"},
      {"gbk", "\xfe\x67", "\u9FB7"},
      {"gbk", "\xfe\x6d", "\u9FB8"},
      {"gbk", "\xfe\x7e", "\u9FB9"},
      {"gbk", "\xfe\x90", "\u9FBA"},
      {"gbk", "\xfe\xa0", "\u9FBB"},
      {"gb18030", "\x84\x31\x82\x36", "\uFE10"},
      {"gb18030", "\x84\x31\x83\x35", "\uFE19"},
      {"gb18030", "\x82\x35\x90\x37", "\u9FB4"},
      {"gb18030", "\x82\x35\x91\x34", "\u9FBB"},
      // Their neighbours keep their code points.
      {"gb18030", "\xa6\xd8", "\u03C9"},
      {"gb18030", "\xa6\xf6", "\uE797"},
      {"gb18030", "\xfe\x6c", "\uE831"},
      {"gb18030", "\xfe\x91", "\uE855"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

// Bad input in the multi-byte decoders. An ASCII byte that cannot finish a sequence is read
// again on its own; any other byte is lost with the lead.
TEST(Decode, MultiByteErrors) {
  static constexpr DecodeCase kCases[] = {
      // label        bytes                        expected
      {"shift_jis", "\x82", "\uFFFD"},  // truncated
      {"shift_jis",
       "\x82"
       "A",
       "\uFFFD"
       "A"},                              // valid trail range, no entry
      {"shift_jis", "\x82 ", "\uFFFD "},  // invalid trail, ASCII
      {"shift_jis",
       "\x82\xff"
       "A",
       "\uFFFD"
       "A"},                                                // invalid trail, not ASCII
      {"shift_jis", "\xa0\x80\xfd", "\uFFFD\u0080\uFFFD"},  // single bytes
      {"shift_jis", "\xf0\x40\xf9\xfc", "\uE000\uE757"},    // user-defined area
      {"shift_jis", "\x5c\x7e", "\\~"},                     // ASCII, not yen and overline
      {"euc-jp", "\xa4", "\uFFFD"},
      {"euc-jp",
       "\xa4"
       "A",
       "\uFFFD"
       "A"},
      {"euc-jp", "\x8e\xe0\xa4\xa2",
       "\uFFFD"
       "あ"},  // 0xE0 is lost with 0x8E
      {"euc-jp",
       "\x8e"
       "A",
       "\uFFFD"
       "A"},
      {"euc-jp", "\x8f\xa1", "\uFFFD"},  // truncated JIS X 0212
      {"euc-jp", "\x8f\xa2\xa1\xa4\xa2",
       "\uFFFD"
       "あ"},  // no 0212 entry; flag reset
      {"euc-jp", "\x80\xff", "\uFFFD\uFFFD"},
      {"gbk", "\x81", "\uFFFD"},
      {"gb18030", "\x81\x30", "\uFFFD"},  // one error for the lot
      {"gb18030", "\x81\x30\x81", "\uFFFD"},
      {"gb18030", "\x81\x30\x81\x20",
       "\uFFFD"
       "0\uFFFD "},  // three bytes read again
      {"gb18030",
       "\x81\x30"
       "A",
       "\uFFFD"
       "0A"},                                                   // two bytes read again
      {"gb18030", "\x81\x30\x81\x30\x81\x30", "\u0080\uFFFD"},  // trailing two bytes
      {"gb18030", "\x81\x20", "\uFFFD "},
      {"gb18030", "\x81\x7f", "\uFFFD\x7f"},
      {"gb18030",
       "\x81\xff"
       "A",
       "\uFFFD"
       "A"},
      {"gb18030", "\xff", "\uFFFD"},
      {"big5", "\x81", "\uFFFD"},
      {"big5", "\x81\x40", "\uFFFD@"},  // pointer 0 has no entry
      {"big5", "\xa4\x7f", "\uFFFD\x7f"},
      {"big5",
       "\xa4\x80"
       "A",
       "\uFFFD"
       "A"},
      {"big5", "\x80\xff", "\uFFFD\uFFFD"},
      {"euc-kr", "\xb0", "\uFFFD"},
      {"euc-kr",
       "\xb0"
       "0",
       "\uFFFD"
       "0"},
      {"euc-kr",
       "\xc9\xa1"
       "A",
       "\uFFFD"
       "A"},                         // user-defined row: no entry
      {"euc-kr", "\x81\x41", "갂"},  // lowest trail byte
      {"euc-kr", "\x80\xff", "\uFFFD\uFFFD"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(Decode, Iso2022JpStates) {
  static constexpr DecodeCase kCases[] = {
      {"iso-2022-jp", "", ""},
      {"iso-2022-jp", "a\x1b(J\\~\x1b(Bb\\~", "a¥‾b\\~"},      // Roman
      {"iso-2022-jp", "\x1b(I\x31\x5f\x60", "ｱ\uFF9F\uFFFD"},  // Katakana
      {"iso-2022-jp", "\x1b$@\x46\x7c", "日"},                 // ESC $ @ as ESC $ B
      {"iso-2022-jp", "\x1b$B\x22\x2f", "\uFFFD"},             // no jis0208 entry
      {"iso-2022-jp", "\x0e\x0f\x80", "\uFFFD\uFFFD\uFFFD"},
      {"iso-2022-jp", "\x1b", "\uFFFD"},  // escape at the end
      {"iso-2022-jp", "\x1bX",
       "\uFFFD"
       "X"},
      {"iso-2022-jp", "\x1b(", "\uFFFD("},
      {"iso-2022-jp", "\x1b(X", "\uFFFD(X"},
      {"iso-2022-jp", "\x1b$(D\x30\x21\x1b(B", "\uFFFD$(D0!"},  // JIS X 0212 unknown
      {"iso-2022-jp", "\x1b$B\x1b(B", "\uFFFD"},                // nothing between
      {"iso-2022-jp", "\x1b(Ba", "a"},                          // first escape is free
      {"iso-2022-jp", "\x1b$B\x46", "\uFFFD"},                  // lead at the end
      {"iso-2022-jp", "\x1b$B\x46\x1b(Ba",
       "\uFFFD"
       "a"},                                                        // lead cut by ESC
      {"iso-2022-jp", "\x1b$B\x46\n", "\uFFFD"},                    // lead, bad trail
      {"iso-2022-jp", "\x1b$B\n\x46\x7c", "\uFFFD日"},              // no line feed here
      {"iso-2022-jp", "\x1b$B\x46\x7c\x1b\x46\x7c", "日\uFFFD日"},  // back to two-byte
      {"iso-2022-jp", "\x1b$B", ""},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(Decode, Utf8) {
  static constexpr DecodeCase kCases[] = {
      {"utf-8", "", ""},
      {"utf-8", "plain ASCII", "plain ASCII"},
      {"utf-8", "\xef\xbb\xbfx", "\uFEFFx"},  // the byte-order mark is kept
      {"utf-8", "é€😀", "é€😀"},
      {"utf-8",
       "a\x80"
       "b",
       "a\uFFFD"
       "b"},
      {"utf-8", "\xc0\x80", "\uFFFD\uFFFD"},  // overlong: no maximal subpart
      {"utf-8", "\xc1\xbf", "\uFFFD\uFFFD"},
      {"utf-8", "\xe0\x80\x80", "\uFFFD\uFFFD\uFFFD"},
      {"utf-8", "\xe0\xa0\x80", "\u0800"},
      {"utf-8", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"utf-8", "\xed\x9f\xbf", "\uD7FF"},
      {"utf-8", "\xf0\x8f\xbf\xbf", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"utf-8", "\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"utf-8", "\xf4\x8f\xbf\xbf", "\U0010FFFF"},
      {"utf-8", "\xf5\xff\xfe", "\uFFFD\uFFFD\uFFFD"},
      {"utf-8", "\xe2\x82", "\uFFFD"},  // truncated at the end
      {"utf-8",
       "\xe2\x82"
       "A",
       "\uFFFD"
       "A"},  // one U+FFFD per subpart
      {"utf-8", "\xf0\x9f\x98", "\uFFFD"},
      {"utf-8", "\xf0\x9f\x98\xf0\x9f\x98\x80", "\uFFFD😀"},
      {"utf-8", "\xe2\x82\xe2\x82\xac", "\uFFFD€"},
      {"utf-8", "ok\xc3", "ok\uFFFD"},
      {"utf8", "\xc3\xa9\xe9", "é\uFFFD"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(Decode, Utf16) {
  static constexpr DecodeCase kCases[] = {
      {"utf-16le", "A\0\xe9\0"sv, "Aé"},
      {"utf-16be", "\0A\0\xe9"sv, "Aé"},
      {"utf-16", "A\0"sv, "A"},  // "utf-16" means little-endian
      {"utf-16le",
       "\xff\xfe"
       "A\0"sv,
       "\uFEFFA"},                              // the byte-order mark is kept
      {"utf-16le", "\x3d\xd8\x00\xde"sv, "😀"},  // surrogate pair
      {"utf-16be", "\xd8\x3d\xde\x00"sv, "😀"},
      {"utf-16le",
       "\x3d\xd8"
       "A\0"sv,
       "\uFFFD"
       "A"},                                                  // lone lead, unit read again
      {"utf-16le", "\x3d\xd8\x3d\xd8\x00\xde"sv, "\uFFFD😀"},  // lead then a pair
      {"utf-16le",
       "\x00\xde"
       "A\0"sv,
       "\uFFFD"
       "A"},                                               // lone trail
      {"utf-16be", "\xde\x00\xd8\x3d"sv, "\uFFFD\uFFFD"},  // trail, then lead at the end
      {"utf-16le", "A\0B"sv, "A\uFFFD"},                   // odd final byte
      {"utf-16le", "\x3d\xd8\x00"sv, "\uFFFD"},            // lead and odd byte: one error
      {"utf-16be", "\0"sv, "\uFFFD"},
      {"utf-16le", "\0\0"sv, "\0"sv},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

TEST(Decode, ReplacementAndUserDefined) {
  static constexpr DecodeCase kCases[] = {
      {"iso-2022-kr", "", ""},
      {"iso-2022-kr", "a", "\uFFFD"},
      {"csiso2022kr", "\x1b$)C\x0e\x21\x21 and more", "\uFFFD"},
      {"x-user-defined", "Az\x80\xff", "Az\uF780\uF7FF"},
      {"x-user-defined", "\x7f\xc1", "\x7f\uF7C1"},
  };
  RunCases(std::begin(kCases), std::end(kCases));
}

// Arbitrary bytes must come out as well-formed UTF-8 from every decoder: no surrogate from
// UTF-16, no out-of-range code point from gb18030, no read past the end of any index.
TEST(Decode, ArbitraryBytesGiveValidUtf8) {
  std::mt19937 rng(20240131);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string noise;
  for (int i = 0; i < 1 << 16; ++i) noise.push_back(static_cast<char>(byte(rng)));
  // Bytes from the lead and trail ranges alone reach more multi-byte paths than noise does.
  std::string high;
  for (int i = 0; i < 1 << 16; ++i) high.push_back(static_cast<char>(0x80 | byte(rng)));
  for (std::string_view name : kEncodingNamesInOrder) {
    SCOPED_TRACE(name);
    const Encoding* encoding = FindEncoding(name);
    ASSERT_NE(nullptr, encoding);
    for (const std::string& input : {noise, high}) {
      const std::string out = DecodeToUtf8(encoding, input);
      EXPECT_EQ(std::string::npos, FindInvalidUtf8(out));
      EXPECT_FALSE(out.empty());
    }
  }
}

// What DecodeTailToUtf8 must give: the head as it stands, then the whole tail decoded at once.
std::string WholeTail(const Encoding* encoding, std::string_view text, size_t from) {
  from = std::min(from, text.size());
  return std::string(text.substr(0, from)) + DecodeToUtf8(encoding, text.substr(from));
}

// Every byte value under every single-byte encoding, cut into pieces of every size that
// matters: one byte, a few lines, and one piece for the whole.
TEST(DecodeTail, SingleByteEncodingsMatchTheWholeDecoding) {
  std::string bytes = "<?xml version=\"1.0\" encoding=\"x\"?>\xE9\n";
  const size_t head = bytes.size() - 2;
  for (int b = 0; b < 256; ++b) {
    bytes.push_back(static_cast<char>(b));
    if (b % 16 == 15) bytes.push_back('\n');
  }
  std::vector<std::string_view> names;
  for (const SingleByteEntry& entry : kSingleByteEncodings) names.push_back(entry.encoding);
  names.push_back("x-user-defined");
  for (std::string_view name : names) {
    SCOPED_TRACE(name);
    const Encoding* encoding = FindEncoding(name);
    ASSERT_NE(nullptr, encoding);
    const std::string want = WholeTail(encoding, bytes, head);
    EXPECT_EQ(bytes.substr(0, head), want.substr(0, head));
    for (const size_t piece : {size_t{1}, size_t{40}, size_t{1} << 20}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(want, DecodeTailToUtf8(encoding, bytes, head, {}, piece));
    }
  }
}

// Multi-byte sequences cut short by a line feed, in pieces that end after every line feed:
// each decoder must be back in its first state there, or the pieces would decode otherwise.
TEST(DecodeTail, EveryEncodingMatchesTheWholeDecodingInAnyPieces) {
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> pick(0, 9);
  std::string text = "<?xml?>";
  for (int i = 0; i < 1 << 15; ++i) {
    const int kind = pick(rng);
    text.push_back(kind == 0  ? '\n'
                   : kind < 3 ? static_cast<char>(0x20 + byte(rng) % 0x60)
                              : static_cast<char>(byte(rng)));
  }
  for (std::string_view name : kEncodingNamesInOrder) {
    SCOPED_TRACE(name);
    const Encoding* encoding = FindEncoding(name);
    ASSERT_NE(nullptr, encoding);
    for (const size_t from : {size_t{0}, size_t{7}, text.size(), text.size() + 5}) {
      const std::string want = WholeTail(encoding, text, from);
      for (const size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{64}, size_t{1} << 20}) {
        SCOPED_TRACE(testing::Message() << "from " << from << ", piece " << piece);
        EXPECT_EQ(want, DecodeTailToUtf8(encoding, text, from, {}, piece));
      }
    }
  }
}

// What the decoding reports as read for good is spoilt on the spot, as an owner giving it
// back would leave it: the output must not change, and in the end the whole input may go.
TEST(DecodeTail, ReportsOnlyWhatIsReadForGood) {
  std::string text = "<?xml?>";
  for (int line = 0; text.size() < (size_t{3} << 20); ++line) {
    text += "caf\xE9 \x80 \x93 ";
    text += std::to_string(line);
    text += '\n';
  }
  const Encoding* encoding = FindEncoding("windows-1252");
  ASSERT_NE(nullptr, encoding);
  const std::string want = WholeTail(encoding, text, 7);
  for (const size_t piece : {size_t{1}, size_t{4096}, size_t{100000}, size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    std::string input = text;
    size_t spoilt = 0;
    const std::string got = DecodeTailToUtf8(
        encoding, input, 7,
        [&](size_t done) {
          ASSERT_GT(done, spoilt);
          ASSERT_LE(done, input.size());
          std::fill(input.begin() + static_cast<ptrdiff_t>(spoilt),
                    input.begin() + static_cast<ptrdiff_t>(done), '\xFF');
          spoilt = done;
        },
        piece);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(input.size(), spoilt);
  }
}

}  // namespace
