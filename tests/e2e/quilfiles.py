"""Readers and writers of the board's and the system's files, written byte by
byte apart from the programs' own code, for end-to-end tests: area table
records, mail index records, the B-tree pages of QUILMAIL.IDX, the board's
USER.IDX, SYSTEMnn.DAT and stored messages."""

import struct
import zlib

AREA_RECORD = 242
MAIL_RECORD = 15
PAGE = 197


def name_key(name):
    """The name key: CRC-32 register of the upper-cased name, no final inversion."""
    upper = bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in name.encode("latin-1"))
    return ~zlib.crc32(upper) & 0xFFFFFFFF


def index_key(key):
    """The 3-character index key of a name key."""
    b = key.to_bytes(4, "little")
    return b[1:1 + min(b[0], 3)]


def pstring(field, limit):
    return field[1:1 + min(field[0], limit)].decode("latin-1")


def area_records(data):
    """QUILAREA.DAT records as dicts."""
    assert len(data) % AREA_RECORD == 0
    out = []
    for at in range(0, len(data), AREA_RECORD):
        r = data[at:at + AREA_RECORD]
        out.append({
            "folder": pstring(r[0:73], 72),
            "display": pstring(r[73:134], 60),
            "tag": pstring(r[134:167], 32),
            "next": pstring(r[167:240], 72),
            "priv": r[240],
            "echo": r[241],
        })
    return out


def area_record_bytes(folder, display, tag, next_path, priv, echo):
    """The exact 242 bytes the compiler writes for an area."""
    def field(s, limit):
        b = s.encode("latin-1")
        return bytes([len(b)]) + b + bytes(limit - len(b))
    return field(folder, 72) + field(display, 60) + field(tag, 32) + field(next_path, 72) + bytes([priv, echo])


def mail_records(data):
    """QUILMAIL.DAT: (header fields, [record 1, record 2, ...]) with each
    record a tuple (nameKey, areaRecord, messageNumber)."""
    first_free, free_count, spare, length = struct.unpack_from("<iiiH", data, 0)
    assert length == MAIL_RECORD
    assert len(data) % MAIL_RECORD == 0
    records = []
    for at in range(MAIL_RECORD, len(data), MAIL_RECORD):
        key, area, number = struct.unpack_from("<IBh", data, at + 4)
        records.append((key, area, number))
    return (first_free, free_count, spare, length), records


def index_entries(data):
    """Walks QUILMAIL.IDX from its root in entry order and returns the
    entries as (key bytes, record number), checking the page format."""
    first_free, free_count, root, length = struct.unpack_from("<iiiH", data, 0)
    assert length == PAGE and len(data) % PAGE == 0
    pages = len(data) // PAGE
    out = []
    depths = set()

    def walk(page, depth):
        assert 0 < page < pages
        p = data[page * PAGE:(page + 1) * PAGE]
        count = p[0]
        assert 1 <= count <= 16
        left = struct.unpack_from("<i", p, 1)[0]
        if left:
            walk(left, depth + 1)
        else:
            depths.add(depth)
        for k in range(count):
            rec, right, klen = struct.unpack_from("<iiB", p, 5 + 12 * k)
            assert klen <= 3
            out.append((p[5 + 12 * k + 9:5 + 12 * k + 9 + klen], rec))
            if right:
                walk(right, depth + 1)

    if root:
        walk(root, 0)
    assert len(depths) <= 1, "leaves at different depths"
    return out


def user_idx(names):
    return b"".join(struct.pack("<I", name_key(n)) for n in names)


def area_file(name, folder, tag="", priv=0, echo=False):
    """A 512-byte SYSTEMnn.DAT record."""
    r = bytearray(512)
    struct.pack_into("<H", r, 4, 0x20 if echo else 0)
    r[336:336 + len(name)] = name.encode("latin-1")
    r[386:386 + len(folder)] = folder.encode("latin-1")
    r[448] = priv
    r[480:480 + len(tag)] = tag.encode("latin-1")
    return bytes(r)


def message(to, frm="SYSOP", subject="Hello", attribute=0, text=b"Hi there.\r"):
    """A stored message: the 190-byte header and a NUL-ended text."""
    h = bytearray(190)
    for at, width, s in ((0, 36, frm), (36, 36, to), (72, 72, subject), (144, 20, "23 Dec 26  04:00:00")):
        b = s.encode("latin-1")[:width - 1]
        h[at:at + len(b)] = b
    struct.pack_into("<H", h, 186, attribute)
    return bytes(h) + text + b"\0"
