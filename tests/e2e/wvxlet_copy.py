"""Reading and rewriting a streamed WX2 image's local copy, a Wvxlet package: to make the copy an
older build kept from replies that were not the image's. Sections are FF, a type and a body whose
length its type's fields give: the header (1), the trailer (2, no body), subband and block
indices (6, 7: a 32-bit index), block headers (10) and code blocks (11), each of the latter with
one record per band of the image."""

import struct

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
    if reader.take(1) == b"\x01":
        return
    if reader.u32() != 16:
        raise ValueError("a block header's table is not 16 counts")
    reader.take(16)
    reader.take(reader.u32())
    reader.take(4)


def sections(data, bands):
    """The package's sections as [type, body]; a code block's body as [index, [bytes per band]]."""
    reader = Reader(data)
    out = []
    while reader.at < len(data):
        mark, kind = reader.take(2)
        if mark != 0xFF:
            raise ValueError("a section without its mark")
        start = reader.at
        if kind == TRAILER:
            out.append([kind, b""])
            continue
        if kind == HEADER:
            reader.take(reader.u32())
            reader.take(5)
        elif kind in (SUBBAND_INDEX, BLOCK_INDEX):
            reader.take(4)
        elif kind == BLOCK_HEADER:
            reader.take(4)
            if reader.take(1) == b"\x00":
                for _ in range(bands):
                    _header_band(reader)
        elif kind == CODE_BLOCK:
            index = reader.u32()
            out.append([kind, [index, [reader.take(reader.u32()) for _ in range(bands)]]])
            continue
        else:
            raise ValueError(f"a section of type {kind} in a local copy")
        out.append([kind, data[start:reader.at]])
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
