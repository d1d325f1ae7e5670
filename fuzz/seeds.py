#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/NAME (all
but msgfile, keyindex and callerinput, whose seeds are fixtures of their
own, and jambase's written_by_jamnntpd, a base that quilboard made and
jamnntpd posted into), made from the message fixtures (fuzz/corpus/msgfile, tests/data), the
telnet login of fuzz/corpus/callerinput, the configuration that quilboard
writes and the board's record layouts. Run again after changing a target's
input format; the files are committed."""
import pathlib
import struct

root = pathlib.Path(__file__).resolve().parent
corpus = root / "corpus"


def field(text, width):
    return bytes([len(text)]) + text + bytes(width - len(text))


def header(to=b"John Smith", frm=b"Mary Jones", subject=b"Coffee", attribute=0):
    h = bytearray(190)
    h[0:len(frm)] = frm
    h[36:36 + len(to)] = to
    h[72:72 + len(subject)] = subject
    h[144:144 + 19] = b" 4 Apr 90  9:05:07\0"
    h[186:188] = struct.pack("<H", attribute)
    return bytes(h)


def split(first, rest):
    return struct.pack("<H", len(first)) + first + rest


def write(target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


long_text = b"".join(b"Line %d of a long letter, quoted or not.\r" % n for n in range(1, 41))
messages = {
    "tossed_by_crashmail": (root.parent / "tests/data/tossed_by_crashmail.msg").read_bytes(),
    "echo_with_kludges": (corpus / "msgfile/echo_with_kludges").read_bytes(),
    "forty_lines_quoted": header() + b"\x01MSGID: 1\r" + long_text.replace(b"Line 1", b"MJ> Line 1") +
                          b"SEEN-BY: 280/1\r\0",
    "private_received": header(attribute=0x0005) + b"Short.\r\0",
    "terminal_sequences": header() + b"\x1b[1;33mColour\x1b[0m \x1b]0;title\x07 \x1b[6n \x1bP$qm\x1b\\ " +
                          b"x" * 70 + b"\x1b[2;5H\x1b]52;c;YQ==\x1b\\\r\x1b_apc\x1b[s\x1b[u\x1b\r\0",
}
texts = {name: m[190:].split(b"\0")[0] for name, m in messages.items()}
telnet_login = (corpus / "callerinput/telnet_client_login").read_bytes()

for name, message in messages.items():
    write("reader", name, split(message, b"\rR\r\r\rNR\rPMCDCHQCQ"))
    write("quote", name, split(texts[name], b"+1\r9\r"))
write("quote", "second_page", split(texts["forty_lines_quoted"], b"\r+\r\r"))

editor_keys = {
    "text_and_save": b"hello world\rsecond line\r\rS",
    "every_command": b"one\rtwo\rthree\r\rL\rE2\rtwo\r2\rD1\rI1\rnew\rH\r+\r1\r3\rC" +
                     b"x" * 70 + b"\r\rS",
    "new_message": b"thrown away\r\rNYkept\r\rS",
    "telnet_login": telnet_login + b"text over telnet\r\0\r\n\rS",
}
for name, keys in editor_keys.items():
    write("editor", name, b"\x05" + keys)
write("editor", "sysop_message", b"\x85\rsubject\r\r\rhello sysop\r\rS")

write("screenfile", "ansi", b"\x00\x1b[2J\x1b[1;33m You have mail!\r\n\r\n\x1b[0m Read it now.\r\n\x1a")
write("screenfile", "plain_lf", b"\x01No mail today.\nCome back tomorrow.\n")
write("screenfile", "long_line", b"\x00" + b"=" * 300 + b"\r\nend")

caller = bytearray(1083)
caller[0:11] = b"JOHN SMITH\0"
caller[138] = 80
caller[146:148] = struct.pack("<H", 0x0020)
caller[4:6] = struct.pack("<H", 0x0020)
caller[336:347] = b"SysOp Mail\0"
caller[386:394] = b"C:\\MAIL\0"
caller[448] = 80
caller[480:490] = b"FIDO_ECHO\0"
write("lastcaller", "caller_and_area", bytes(caller))
write("lastcaller", "short", bytes(caller[:200]))

write("tosserlog", "two_tags", b"FIDO_OTHER\r\nLOCAL_ECHO\r\n")
write("tosserlog", "lf_ctrl_z", b"FIDO_OTHER\nFIDO_ECHO_2\n\x1a")
write("tosserlog", "hundred_lines", b"".join(b"ECHO_%03d\r\n" % n for n in range(120)))


def area(folder, name, tag, privilege, echo, next_path=b""):
    return field(folder, 72) + field(name, 60) + field(tag, 32) + field(next_path, 72) + bytes([privilege, echo])


write("areatable", "four_areas",
      area(b"C:\\MAIL", b"  (1), Local Chat", b"", 0, 0, b"C:\\MAIL\\2.MSG") +
      area(b"C:\\MAIL", b"  (2), Fido Echo", b"FIDO_ECHO", 16, 1) +
      area(b"C:\\NONE", b"  (3), Gone", b"", 0, 0) + area(b"C:\\MAIL", b"  (4), SysOp", b"", 255, 0))


def found(path, name, tag=b""):
    return field(path, 72) + field(name, 60) + field(tag, 32)


found_list = (found(b"C:\\MAIL\\1.MSG", b"  (1), Local Chat") + found(b"C:\\MAIL\\2.MSG", b"  (1), Local Chat") +
              found(b"C:\\MAIL\\3.MSG", b"  (2), Fido Echo", b"FIDO_ECHO"))
write("foundlist", "three_records", split(found_list, b"\rRNRNPDCMCHQCQ"))
write("foundlist", "cut_short", split(found_list[:200], b"\r\r"))

# The configuration of a board made by quilboard, with LF and with CR LF.
board_config = b"""; QuilMail and QuilComp configuration of a board made by quilboard.
; Drive C is the board folder; every path below is a DOS path on it.
DRIVE_C /srv/board
SYSTEMNAME QuilBoard test board
YOUR_NAME Sam Sysop
SYSOP_MSG_AREA 1
ZONENETNODENR 2:280/1
ORIGINLINE QuilBoard, a board for QuilMail
; The caller's line: stdio (the door's standard input and output),
; fd:N, or a serial device such as /dev/ttyS0.
COMPORT 0
QUILMAIL_LINE stdio
QUILMAIL_TIMEOUT 180
LOGFILE C:\OPUS\QUILMAIL.LOG
LASTUSENAME LASTUSER.BBS
PATH_TO_OPUS C:\OPUS
PATH_TO_QUILMAIL C:\QUILMAIL
PATH_TO_SYSTEMDAT C:\OPUS
PATH_NAME_ECHOTOSS C:\OPUS\ECHOTOSS.LOG
USE_ECHOTOSS YES
DELETE_ECHOTOSS NO
DELETE_MESSAGES NO
BROADCASTNAME All
BROADCAST YES
CHECK_PRIV_ALWAYS NO
SEARCHING... Searching for your mail, one moment please...
LOCK_GROUP NO
LOCK_GROUP_PRIV TWIT
LOCK_GROUP_STR Sorry, your level of access does not allow a mail search.
; The areas that QuilComp indexes.
SYSTEMDATNRSDEC_1 0 1 2 3 4
"""
write("config", "board_lf", board_config)
write("config", "board_crlf", board_config.replace(b"\n", b"\r\n") + b"\x1a")

# compiler_fuzz: an area table record, then two USER.IDX keys.
first_area = area(b"C:\\MAIL", b"  (1), Local Chat", b"", 0, 0, b"C:\\MAIL\\2.MSG")
write("compiler", "area_record", first_area + struct.pack("<II", 0x4A4F484E, 0x12345678))
write("compiler", "message_name", b"123.MSG")

# passwords_fuzz: quilboard's password file of two users.
argon2id = b"$argon2id$v=19$m=65536,t=2,p=1$PtQ2TFVWXzoYt4L894XWMw$csM0S6u2lc+FJ0YU+J0Flu+Ny15fqBfnAyQLwuRgDhQ"
write("passwords", "two_users", b"John Smith\t" + argon2id + b"\nMary Jones\t" + argon2id + b"\n")

# jambase_fuzz: .JHR, .JDT (each after a 16-bit length) and .JDX of a base
# with BaseMsgNum 100, a deleted slot and an answer linked to its original.
def jam_header(subfields, number, offset, text, attribute=0x01000000, reply_to=0, reply_1st=0):
    return (b"JAM\0" + struct.pack("<HHI", 1, 0, len(subfields)) +
            struct.pack("<16I", 0, 0xFFFFFFFF, 0xFFFFFFFF, reply_to, reply_1st, 0, 1798761600, 0, 0, number,
                        attribute, 0, offset, len(text), 0xFFFFFFFF, 0) + subfields)


def jam_subfield(sid, data):
    return struct.pack("<HHI", sid, 0, len(data)) + data


jhr = b"JAM\0" + struct.pack("<5I", 1798761600, 3, 2, 0xFFFFFFFF, 100) + bytes(1000)
jdt, jdx = b"", b""
jam_messages = [(b"Joe", b"Sam Sysop", b"Hello", b"Hi Sam\r", 0x01000000, 0, 102),
                (b"Spam", b"All", b"Buy", b"Buy now\r", 0x81000000, 0, 0),
                (b"Sam Sysop", b"Joe", b"Re: Hello", b"Hi Joe\r\x01MSGID: x\r", 0x01000001, 100, 0)]
for i, (frm, to, subject, text, attribute, reply_to, reply_1st) in enumerate(jam_messages):
    subs = jam_subfield(2, frm) + jam_subfield(3, to) + jam_subfield(6, subject) + jam_subfield(2000, b"CHRS: IBMPC 2")
    offset = len(jhr)
    jhr += jam_header(subs, 100 + i, len(jdt), text, attribute, reply_to, reply_1st)
    jdt += text
    jdx += b"\xff" * 8 if attribute & 0x80000000 else struct.pack("<II", 0, offset)
write("jambase", "three_messages", struct.pack("<H", len(jhr)) + jhr + struct.pack("<H", len(jdt)) + jdt + jdx)


# dropfile_fuzz: DOOR32.SYS of a stdio door and of a socket, DOOR.SYS whole
# and as an older board's first 31 lines.
door32 = [b"2", b"-1", b"38400", b"Board 1.0", b"4", b"Mary Jones", b"mary", b"96", b"60", b"1", b"7"]
write("dropfile", "door32_stdio", b"\r\n".join(door32) + b"\r\n")
write("dropfile", "door32_socket_lf", b"\n".join([b"2", b"5"] + door32[2:]) + b"\n")
door_sys = [b"COM1:", b"38400", b"8", b"7", b"38400", b"Y", b"N", b"Y", b"Y", b"Mary Jones", b"Town", b"555-1234",
            b"555-5678", b"Sesame", b"96", b"12", b"12/20/26", b"3600", b"60", b"GR"] + [b"0"] * 32
write("dropfile", "door_sys", b"\r\n".join(door_sys) + b"\r\n")
write("dropfile", "door_sys_31_lines", b"\n".join(door_sys[:31]) + b"\n")

# reppacket_fuzz: a reply packet's BBSID.MSG (first byte even) and the
# archive holding it (odd), one with a path name beside it.
import io
import zipfile


def qwk_reply(conference, reference, to, subject, text):
    text = text.ljust((len(text) + 127) // 128 * 128)
    h = bytearray(b" " * 128)
    for offset, width, value in ((1, 7, conference), (8, 8, b"01-03-27"), (16, 5, b"10:00"), (21, 25, to),
                                 (46, 25, b"JOHN SMITH"), (71, 25, subject), (108, 8, reference),
                                 (116, 6, b"%d" % (1 + len(text) // 128))):
        h[offset:offset + width] = value.ljust(width)[:width]
    h[122:127] = b"\xe1\0\0\0\0"
    return bytes(h) + text


def zipped(entries, method):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, (2027, 1, 3, 10, 0, 0)), data, method)
    return out.getvalue()


rep = (b"QUIETBBS".ljust(128) + qwk_reply(b"1", b"5", b"MARY JONES", b"Re: Coffee", b"Thanks\xe3\xe3John\xe3")
       + qwk_reply(b"2", b"5", b"X", b"y", b"above\xe3")
       + qwk_reply(b"1", b"2", b"X", b"y", b"Subject: long one\xe3\xe3ok\xe3"))
write("reppacket", "three_replies", b"\0" + rep)
write("reppacket", "archive", b"\1" + zipped([("QUIETBBS.MSG", rep)], zipfile.ZIP_DEFLATED))
write("reppacket", "archive_path", b"\1" + zipped([("QUIETBBS.MSG", rep), ("../x", b"")], zipfile.ZIP_STORED))
