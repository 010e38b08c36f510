"""Reading and rewriting a streamed WX2 image's local copy, a Wvxlet package followed by its
SHA-1: to make the copy an older build kept from replies that were not the image's, and to find
the bytes of a copy to damage. Sections are FF, a type and a body whose length its type's fields
give: the header (1), the trailer (2, no body), subband and block indices (6, 7: a 32-bit index),
block headers (10) and code blocks (11), each of the latter with one record per band of the
image. A copy of a build before the digest ends at the trailer."""

import hashlib
import struct

DIGEST_BYTES = 20

HEADER, TRAILER, SUBBAND_INDEX, BLOCK_INDEX, BLOCK_HEADER, CODE_BLOCK = 1, 2, 6, 7, 10, 11


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, count):
        if self.at + count > len(self.data):
            raise ValueError("the copy ends inside a section")
        piece = self.data[self.at:self.at + count]
        self.at += count
        return piece

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]


def _header_band(reader):
    """Where a coded band's table lies in a block header, (counts, values, step); None for a
    band without data."""
    if reader.take(1) == b"\x01":
        return None
    if reader.u32() != 16:
        raise ValueError("a block header's table is not 16 counts")
    counts = reader.at
    reader.take(16)
    values_at = reader.at
    reader.take(reader.u32())
    step = reader.at
    reader.take(4)
    return counts, values_at, step


def _walk(data, bands):
    """The package's sections, up to its trailer, as (type, body start, body end, parts): for a
    block header the tables of its coded bands (as _header_band gives them), for a code block
    its index and, per band, (where its record's length lies, record start, record end)."""
    reader = Reader(data)
    while reader.at < len(data):
        mark, kind = reader.take(2)
        if mark != 0xFF:
            raise ValueError("a section without its mark")
        start = reader.at
        parts = []
        if kind == TRAILER:
            yield kind, start, start, parts
            return
        if kind == HEADER:
            reader.take(reader.u32())
            reader.take(5)
        elif kind in (SUBBAND_INDEX, BLOCK_INDEX):
            reader.take(4)
        elif kind == BLOCK_HEADER:
            reader.take(4)
            if reader.take(1) == b"\x00":
                parts = [t for t in (_header_band(reader) for _ in range(bands)) if t]
        elif kind == CODE_BLOCK:
            parts = [reader.u32()]
            for _ in range(bands):
                length_at = reader.at
                length = reader.u32()
                reader.take(length)
                parts.append((length_at, reader.at - length, reader.at))
        else:
            raise ValueError(f"a section of type {kind} in a local copy")
        yield kind, start, reader.at, parts


def sections(data, bands):
    """The package's sections as [type, body]; a code block's body as [index, [bytes per band]]."""
    out = []
    for kind, start, end, parts in _walk(data, bands):
        if kind == CODE_BLOCK:
            out.append([kind, [parts[0], [data[s:e] for _, s, e in parts[1:]]]])
        else:
            out.append([kind, data[start:end]])
    return out


def package(parts):
    """The bytes of the sections `sections` read."""
    out = bytearray()
    for kind, body in parts:
        out += bytes((0xFF, kind))
        if kind == CODE_BLOCK:
            index, records = body
            out += struct.pack(">I", index)
            for record in records:
                out += struct.pack(">I", len(record)) + record
        else:
            out += body
    return bytes(out)


def with_code_blocks_of(copy, other, bands):
    """`copy` with each code block's bytes those of `other`, the copy of another image of the same
    size and coding that holds as much: what an older build kept from replies carrying that
    image's code blocks under this one's block headers."""
    mine, theirs = sections(copy, bands), sections(other, bands)
    if [kind for kind, _ in mine] != [kind for kind, _ in theirs]:
        raise ValueError("the two copies do not hold the same blocks")
    for section, donor in zip(mine, theirs):
        if section[0] == CODE_BLOCK:
            section[1][1] = donor[1][1]
    return package(mine)


def garbled(copy, bands):
    """`copy` with every code block's bytes after FF A3 turned into FF 00 pairs (all one bits):
    what an older build kept from replies whose code blocks did not decode."""
    parts = sections(copy, bands)
    for kind, body in parts:
        if kind == CODE_BLOCK:
            body[1] = [record[:2] + bytes(0xFF if i % 2 == 0 else 0 for i in range(2, len(record)))
                       for record in body[1]]
    return package(parts)


def code_blocks(copy, bands):
    """How many code blocks the copy holds."""
    return sum(1 for kind, _ in sections(copy, bands) if kind == CODE_BLOCK)


def digest_holds(copy):
    """Whether the copy ends with the SHA-1 of the bytes before it, as this build writes it."""
    return len(copy) > DIGEST_BYTES and \
        hashlib.sha1(copy[:-DIGEST_BYTES]).digest() == copy[-DIGEST_BYTES:]


def landmarks(copy, bands):
    """Where in the copy its parts lie, by name: in the code block with the most bytes (of its
    band with the most), its second marker byte, its first, middle and last coded bytes and the
    first of the two bytes after it; in the first block header that codes a band, a count of its
    Huffman table, a value of it and the first byte of its step; and the record length of that
    code block, which the package's reader goes by."""
    marks = {}
    longest = 0
    for kind, _, _, parts in _walk(copy, bands):
        if kind == BLOCK_HEADER and parts and "table count" not in marks:
            counts, values, step = parts[0]
            # The first length with codes, so that the table changes.
            first = next(i for i in range(16) if copy[counts + i])
            marks.update({"table count": counts + first, "table value": values, "step": step})
        elif kind == CODE_BLOCK:
            for length_at, start, end in parts[1:]:
                if end - start > longest:
                    longest = end - start
                    coded = end - start - 4
                    marks.update({"code block marker": start + 1, "first coded byte": start + 2,
                                  "middle coded byte": start + 2 + coded // 2,
                                  "last coded byte": start + 1 + coded,
                                  "byte after the code block": start + 2 + coded,
                                  "code block length": length_at + 3})
    return marks


def flipped(copy, at):
    """The copy with its byte at `at` inverted, bit for bit."""
    return copy[:at] + bytes((copy[at] ^ 0xFF,)) + copy[at + 1:]
