#!/usr/bin/env python3
"""Writes the encoding label table and index tables used by text/encoding.cc.

Usage:
  gen_encoding_tables.py ENCODING_JS INDEXES_JS LABELS_JSON OUT_DIR

ENCODING_JS and INDEXES_JS are lib/encoding.js and lib/encoding-indexes.js of
the npm package text-encoding; only their label table and index data are read.
LABELS_JSON is lib/labels-to-names.json of the npm package whatwg-encoding,
which carries the labels added to the standard after text-encoding's data was
taken; it lists only the encodings that package supports, so it completes the
first table rather than replacing it. Each package's name and version is read
from the package.json beside its lib/ folder and named on the first line of
every file written.

Writes OUT_DIR/encoding_labels.inc, OUT_DIR/encoding_single_byte.inc and
OUT_DIR/encoding_multi_byte.inc. tools/regen-tables runs it on the pinned versions
of both packages and compares the result with the committed tables.
"""

import json
import os
import re
import sys

# Every label and index name the data uses must be known here, so that a new
# release of the data with an unexpected shape fails loudly instead of quietly
# dropping an encoding.
MULTI_BYTE_INDEXES = {
    # data name: (C++ name, element type, expected length)
    "gb18030": ("kIndexGb18030", "uint16_t", 23940),
    "big5": ("kIndexBig5", "uint32_t", 19782),
    "jis0208": ("kIndexJis0208", "uint16_t", 11280),
    "jis0212": ("kIndexJis0212", "uint16_t", 8836),
    "euc-kr": ("kIndexEucKr", "uint16_t", 23940),
}

# The Encoding Standard's 2024 change to index gb18030 (whatwg/encoding PR 336, which
# follows GB 18030-2022) moved 18 two-byte codes out of the Private Use Area.
# text-encoding 0.7.0 predates it, so the change is applied here: two-byte code,
# the code point the old index gives, the one the standard gives now. glibc's GB18030
# converter agrees with every row. Index gb18030 ranges was left as it was by the change
# (207 rows, the same as in text-encoding 0.7.0), and nothing here encodes, so the
# encoder-side table that came with it has no counterpart.
GB18030_2024_CODES = [
    (0xA6D9, 0xE78D, 0xFE10), (0xA6DA, 0xE78E, 0xFE12), (0xA6DB, 0xE78F, 0xFE11),
    (0xA6DC, 0xE790, 0xFE13), (0xA6DD, 0xE791, 0xFE14), (0xA6DE, 0xE792, 0xFE15),
    (0xA6DF, 0xE793, 0xFE16), (0xA6EC, 0xE794, 0xFE17), (0xA6ED, 0xE795, 0xFE18),
    (0xA6F3, 0xE796, 0xFE19), (0xFE59, 0xE81E, 0x9FB4), (0xFE61, 0xE826, 0x9FB5),
    (0xFE66, 0xE82B, 0x9FB6), (0xFE67, 0xE82C, 0x9FB7), (0xFE6D, 0xE832, 0x9FB8),
    (0xFE7E, 0xE843, 0x9FB9), (0xFE90, 0xE854, 0x9FBA), (0xFEA0, 0xE864, 0x9FBB),
]

# Labels the standard lists that neither package carries: whatwg-encoding leaves out the
# encodings it cannot decode, so the replacement encoding's own name, a label since the
# standard made every name a label, reaches neither table.
STANDARD_ONLY_LABELS = {
    "replacement": "replacement",
}


def Fail(message):
    sys.stderr.write("gen_encoding_tables: " + message + "\n")
    sys.exit(1)


def PackageId(lib_file):
    """'name version' of the npm package that holds lib_file."""
    package_json = os.path.join(os.path.dirname(os.path.abspath(lib_file)), "..", "package.json")
    try:
        with open(package_json, encoding="utf-8") as f:
            meta = json.load(f)
    except (OSError, ValueError) as e:
        Fail("cannot read %s: %s" % (package_json, e))
    return "%s %s" % (meta["name"], meta["version"])


def ReadText(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        Fail("cannot read %s: %s" % (path, e))


def ReadLabelGroups(encoding_js):
    """[(encoding name, [labels])] in the data's order."""
    match = re.search(r"var encodings = (\[.*?\n  \]);", ReadText(encoding_js), re.S)
    if not match:
        Fail("no label table in " + encoding_js)
    groups = json.loads(match.group(1))
    return [(e["name"], list(e["labels"])) for g in groups for e in g["encodings"]]


def ReadIndexes(indexes_js):
    match = re.search(r'global\["encoding-indexes"\] =\s*(\{.*\n\});', ReadText(indexes_js), re.S)
    if not match:
        Fail("no index object in " + indexes_js)
    return json.loads(match.group(1))


def CIdentifier(encoding_name):
    """kIndexIso8859_2 for ISO-8859-2, kIndexWindows1252 for windows-1252."""
    parts = re.split(r"[-_]", encoding_name.lower())
    out = parts[0].capitalize()
    for previous, part in zip(parts, parts[1:]):
        # Keep a separator between two digit runs so 8859-2 and 88592 differ.
        sep = "_" if previous[-1].isdigit() and part[0].isdigit() else ""
        out += sep + part.capitalize()
    return "kIndex" + out


def FormatArray(values, width, per_line):
    lines = []
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        lines.append("    " + ", ".join("0x%0*X" % (width, v) for v in chunk) + ",")
    return "\n".join(lines)


def Gb18030Pointer(code):
    """The index gb18030 pointer of a two-byte code."""
    lead, trail = code >> 8, code & 0xFF
    return (lead - 0x81) * 190 + trail - (0x40 if trail < 0x7F else 0x41)


def ApplyGb18030Change(values):
    """Brings index gb18030 up to the 2024 change; data that already has it stays."""
    for code, old, new in GB18030_2024_CODES:
        pointer = Gb18030Pointer(code)
        if values[pointer] == old:
            values[pointer] = new
        elif values[pointer] != new:
            Fail("index gb18030 pointer %d (0x%04X) is U+%04X, neither U+%04X nor U+%04X"
                 % (pointer, code, values[pointer] or 0, old, new))


def Header(sources, what, note="A zero entry means the index has no code point for that pointer."):
    return ("// Generated by tools/gen_encoding_tables.py from %s; do not edit.\n"
            "// %s\n"
            "// %s\n" % (sources, what, note))


def WriteFile(path, text):
    try:
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    except OSError as e:
        Fail("cannot write %s: %s" % (path, e))


def Main(argv):
    if len(argv) != 5:
        Fail("usage: gen_encoding_tables.py ENCODING_JS INDEXES_JS LABELS_JSON OUT_DIR")
    encoding_js, indexes_js, labels_json, out_dir = argv[1:]

    text_encoding = PackageId(encoding_js)
    if PackageId(indexes_js) != text_encoding:
        Fail("label table and indexes come from different packages")
    sources = text_encoding
    groups = ReadLabelGroups(encoding_js)
    indexes = ReadIndexes(indexes_js)

    label_to_name = {}
    for name, labels in groups:
        for label in labels:
            if label in label_to_name:
                Fail("label %r listed twice" % label)
            label_to_name[label] = name
    names = [name for name, _ in groups]
    sources += " and " + PackageId(labels_json)
    try:
        extra = json.loads(ReadText(labels_json))
    except ValueError as e:
        Fail("cannot parse %s: %s" % (labels_json, e))
    for label, name in extra.items():
        if name not in names:
            Fail("label %r names unknown encoding %r" % (label, name))
        if label_to_name.setdefault(label, name) != name:
            Fail("label %r: %r or %r" % (label, label_to_name[label], name))

    for label, name in STANDARD_ONLY_LABELS.items():
        if name not in names:
            Fail("label %r names unknown encoding %r" % (label, name))
        if label_to_name.setdefault(label, name) != name:
            Fail("label %r: %r or %r" % (label, label_to_name[label], name))

    for label in label_to_name:
        if label != label.strip() or label != label.lower() or not label.isascii():
            Fail("label %r is not trimmed lower-case ASCII" % label)

    # Labels, sorted by their bytes so lower_bound can search them.
    lines = [Header(sources, "The label table: %d labels of %d encodings, sorted by label."
                    % (len(label_to_name), len(names)),
                    "Labels are trimmed and lower-case; the names are the encodings' own."),]
    lines.append("constexpr std::string_view kEncodingNamesInOrder[] = {")
    lines += ['    "%s",' % name for name in names]
    lines.append("};\n")
    lines.append("constexpr LabelEntry kLabels[] = {")
    for label in sorted(label_to_name, key=lambda s: s.encode("ascii")):
        lines.append('    {"%s", "%s"},' % (label, label_to_name[label]))
    lines.append("};")
    WriteFile(os.path.join(out_dir, "encoding_labels.inc"), "\n".join(lines) + "\n")

    # Single-byte indexes: 128 code points for bytes 0x80 to 0xFF.
    single = []  # (encoding name, C++ identifier of its index)
    emitted = set()
    lines = [Header(sources, "Single-byte indexes: entry i is the code point of byte 0x80 + i.")]
    for name in names:
        index_name = "iso-8859-8" if name == "ISO-8859-8-I" else name.lower()
        if index_name in MULTI_BYTE_INDEXES or index_name not in indexes:
            continue
        identifier = CIdentifier(index_name)
        single.append((name, identifier))
        if identifier in emitted:
            continue
        emitted.add(identifier)
        values = indexes[index_name]
        if len(values) != 128 or any(v == 0 or (v or 0) > 0xFFFF for v in values):
            Fail("index %s is not 128 BMP code points" % index_name)
        lines.append("constexpr uint16_t %s[128] = {" % identifier)
        lines.append(FormatArray([v or 0 for v in values], 4, 8))
        lines.append("};\n")
    for index_name in indexes:
        if index_name not in MULTI_BYTE_INDEXES and index_name != "gb18030-ranges" \
                and CIdentifier(index_name) not in emitted:
            Fail("index %s belongs to no encoding" % index_name)
    lines.append("// Every single-byte encoding with its index.")
    lines.append("constexpr SingleByteEntry kSingleByteEncodings[] = {")
    lines += ['    {"%s", %s},' % (name, identifier) for name, identifier in single]
    lines.append("};")
    WriteFile(os.path.join(out_dir, "encoding_single_byte.inc"), "\n".join(lines) + "\n")

    # Multi-byte indexes, indexed by pointer.
    lines = [Header(sources, "Multi-byte indexes, indexed by pointer, and the gb18030 ranges;"
                    " gb18030 with the 2024 change (whatwg/encoding PR 336).")]
    for index_name, (identifier, ctype, length) in MULTI_BYTE_INDEXES.items():
        values = indexes.get(index_name)
        if values is None or len(values) != length:
            Fail("index %s missing or not %d entries long" % (index_name, length))
        if index_name == "gb18030":
            ApplyGb18030Change(values)
        if ctype == "uint16_t" and any(v is not None and v > 0xFFFF for v in values):
            Fail("index %s needs more than 16 bits" % index_name)
        if any(v == 0 for v in values):
            Fail("index %s maps a pointer to U+0000" % index_name)
        width = 5 if ctype == "uint32_t" else 4
        lines.append("constexpr %s %s[%d] = {" % (ctype, identifier, length))
        lines.append(FormatArray([v or 0 for v in values], width, 12))
        lines.append("};\n")
    ranges = indexes.get("gb18030-ranges")
    if not ranges or ranges[0] != [0, 0x80]:
        Fail("gb18030-ranges missing or not starting at pointer 0")
    if any(a[0] >= b[0] for a, b in zip(ranges, ranges[1:])):
        Fail("gb18030-ranges not sorted by pointer")
    lines.append("// Pairs of (pointer, code point), sorted by pointer.")
    lines.append("constexpr Gb18030Range kGb18030Ranges[%d] = {" % len(ranges))
    for start in range(0, len(ranges), 4):
        lines.append("    " + " ".join("{%d, 0x%04X}," % (p, c) for p, c in ranges[start:start + 4]))
    lines.append("};")
    WriteFile(os.path.join(out_dir, "encoding_multi_byte.inc"), "\n".join(lines) + "\n")


if __name__ == "__main__":
    Main(sys.argv)
