#!/usr/bin/env python3
"""Checks written files against the container layout, independently of the C++ code.

For every *.tv2 file of the folder: the signature identifies a platform, the header's sizes
and offsets agree with the file, the CRC-32 (recomputed with zlib) matches, every section's
stored bytes and fixup tables lie inside the file, aligned, without overlapping one another,
gaps hold zeros, and every fixup names places inside the unpacked sections.
"""
import struct
import sys
import zlib
from pathlib import Path

PLATFORMS = {
    (0xC06CDE29, 0x2B53A4BA, 0xA5B7F525, 0xEEE266F6): (32, "<"),
    (0xB595110E, 0x4BB5A56A, 0x502828EB, 0x04B37825): (32, ">"),
    (0x5E499BE5, 0x141F636F, 0xA9EB131E, 0xC4EDBE90): (64, "<"),
    (0xE3D49531, 0x624FDC20, 0x3AD036CC, 0x89FF82B1): (64, ">"),
}
ALIGNMENT = 4
SIGNATURE_BYTES, HEADER_BYTES, SECTION_BYTES = 32, 72, 44
POINTER_FIXUP_BYTES, SWAP_FIXUP_BYTES = 12, 16
SECTION_FIELDS = ("kind stored_offset stored_size unpacked load_alignment split16 split8 "
                  "pointer_offset pointer_count swap_offset swap_count").split()


def identify(data):
    for order in "<>":
        words = struct.unpack_from(order + "4I", data, 0)
        if words in PLATFORMS and PLATFORMS[words][1] == order:
            return PLATFORMS[words]
    raise ValueError("signature matches no platform")


def check(data):
    problems = []

    def expect(condition, text):
        if not condition:
            problems.append(text)

    if len(data) < SIGNATURE_BYTES + HEADER_BYTES:
        return ["shorter than signature and header"]
    pointer_bits, order = identify(data)
    u32 = lambda offset, count=1: struct.unpack_from(order + "%dI" % count, data, offset)
    header_bytes, variant = u32(16, 2)
    (revision, file_size, checksum, table_offset, section_count,
     root_type_section, root_type_offset, root_object_section, root_object_offset) = u32(32, 9)
    expect(variant == 0 and u32(24, 2) == (0, 0), "signature's variant or reserved words not zero")
    expect(revision == 7, "format revision %d" % revision)
    expect(file_size == len(data), "FileSize %d for %d bytes" % (file_size, len(data)))
    expect(table_offset == HEADER_BYTES, "section table offset %d" % table_offset)
    expect(1 <= section_count <= 31, "section count %d" % section_count)
    table_end = SIGNATURE_BYTES + HEADER_BYTES + SECTION_BYTES * section_count
    expect(header_bytes == table_end, "HeaderBytes %d, table ends at %d" % (header_bytes, table_end))
    expect(u32(32 + 40, 5) == (0,) * 5 and data[32 + 60:32 + 72] == bytes(12), "spare header fields not zero")
    expect(checksum == zlib.crc32(data[SIGNATURE_BYTES + HEADER_BYTES:]) & 0xFFFFFFFF, "checksum")
    if problems:
        return problems

    sections = [dict(zip(SECTION_FIELDS, u32(SIGNATURE_BYTES + HEADER_BYTES + SECTION_BYTES * i, 11)))
                for i in range(section_count)]
    parts = []  # (start, end, what): every stored run of bytes after the table
    for index, s in enumerate(sections):
        name = "section %d" % index
        expect(s["kind"] in (0, 1, 2), name + ": compression kind %d" % s["kind"])
        expect(s["load_alignment"] > 0, name + ": load alignment 0")
        for field in ("stored_offset", "stored_size", "unpacked", "pointer_offset", "swap_offset"):
            expect(s[field] % ALIGNMENT == 0, name + ": %s %d not aligned" % (field, s[field]))
        expect(s["split16"] <= s["split8"] <= s["unpacked"], name + ": splits")
        if s["unpacked"] == 0:
            expect(s["stored_size"] == 0, name + ": empty section with stored bytes")
        if s["kind"] == 0:
            expect(s["stored_size"] == s["unpacked"], name + ": plain section stored at another size")
        elif s["unpacked"]:
            expect(s["stored_size"] >= 36, name + ": too short for three stream headers")
        parts.append((s["stored_offset"], s["stored_offset"] + s["stored_size"], name + " data"))
        parts.append((s["pointer_offset"], s["pointer_offset"] + POINTER_FIXUP_BYTES * s["pointer_count"],
                      name + " pointer fixups"))
        parts.append((s["swap_offset"], s["swap_offset"] + SWAP_FIXUP_BYTES * s["swap_count"], name + " swap fixups"))

    pointer_bytes = pointer_bits // 8
    for index, s in enumerate(sections):
        for record in range(s["pointer_count"]):
            from_offset, to_section, to_offset = u32(s["pointer_offset"] + POINTER_FIXUP_BYTES * record, 3)
            expect(from_offset + pointer_bytes <= s["unpacked"], "section %d: pointer slot past the end" % index)
            expect(to_section < section_count and to_offset <= sections[to_section]["unpacked"],
                   "section %d: pointer fixup to a place outside the file" % index)
        for record in range(s["swap_count"]):
            count, object_offset, type_section, type_offset = u32(s["swap_offset"] + SWAP_FIXUP_BYTES * record, 4)
            expect(count > 0 and object_offset < s["unpacked"], "section %d: swapped objects outside" % index)
            expect(type_section < section_count and type_offset < sections[type_section]["unpacked"],
                   "section %d: swap fixup's type outside the file" % index)
    for section, offset, what in ((root_type_section, root_type_offset, "root type"),
                                  (root_object_section, root_object_offset, "root object")):
        expect(section < section_count and offset < sections[section]["unpacked"], what + " outside the file")

    position = table_end
    for start, end, what in sorted(p for p in parts if p[1] > p[0]):
        expect(start >= position, what + " overlaps what comes before it")
        expect(data[position:start] == bytes(max(0, start - position)), "gap before %s is not zero" % what)
        expect(end <= len(data), what + " runs past the end of the file")
        position = max(position, end)
    expect(position == len(data), "the file does not end with its last part")
    return problems


def main(folder):
    files = sorted(Path(folder).glob("*.tv2"))
    if not files:
        print("no written files in %s" % folder)
        return 1
    failed = 0
    for path in files:
        try:
            problems = check(path.read_bytes())
        except (ValueError, struct.error) as error:
            problems = [str(error)]
        for problem in problems:
            print("%s: %s" % (path.name, problem))
        failed += bool(problems)
    print("%d files checked, %d with problems" % (len(files), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
