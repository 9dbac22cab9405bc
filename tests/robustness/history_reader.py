#!/usr/bin/env python3
"""A reader of a data file's history written without the programs, from
docs/history.md alone: it finds the whole records, tells which changes took
effect, rebuilds the data file after each of them and checks it against the
digest the entry gives.

Usage: history_reader.py HISTORY DATA OUTDIR
Writes OUTDIR/N for the file after each snapshot or change N that took
effect, and prints one line per record ("N kind taken"). Exits 0 when every
rebuilt file has its entry's digest and the last one is DATA byte for byte,
1 otherwise (with the reason on standard error).
"""
import os
import struct
import sys
import zlib

MARK = b"WDHIST1\n"
HEAD = struct.Struct("<8sHHiQqQQQQQI")  # 76 bytes: the header, its CRC last
TRAIL = struct.Struct("<I4sQ")  # 16 bytes: the body's CRC, "END\n", the record's length
SNAPSHOT, CHANGE, COMMIT = 1, 2, 3
RECORD = 200

# The fields a change's mask names, bit by bit: (offset, width).
FIELDS = ([(0, 4), (4, 20), (24, 10), (34, 20), (54, 5), (59, 13)]
          + [(72 + 24 * k, 20) for k in range(5)]
          + [(92 + 24 * k, 4) for k in range(5)]
          + [(192, 4), (196, 1), (197, 3)])

M = (1 << 64) - 1
P1, P2, P3 = 0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9


def rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & M


def mix(lane, word):
    return (rotl((lane + word * P2) & M, 31) * P1) & M


def digest64(data):
    """The data file's content digest (docs/history.md)."""
    lanes = [(P1 + P2) & M, P2, 0, (-P1) & M]
    full = len(data) - len(data) % 32
    for at in range(0, full, 32):
        words = struct.unpack_from("<4Q", data, at)
        lanes = [mix(lanes[i], words[i]) for i in range(4)]
    h = (rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) + rotl(lanes[3], 18)) & M
    for lane in lanes:
        h = ((h ^ mix(0, lane)) * P1 + P3) & M
    h = (h + len(data)) & M
    for byte in data[full:]:
        h = (rotl(h ^ ((byte * P3) & M), 11) * P1) & M
    h ^= h >> 33
    h = (h * P2) & M
    h ^= h >> 29
    h = (h * P3) & M
    h ^= h >> 32
    return h


def record_at(b, at):
    """The whole record that begins at at, or None."""
    if len(b) - at < HEAD.size + TRAIL.size:
        return None
    f = HEAD.unpack_from(b, at)
    if f[0] != MARK or zlib.crc32(b[at:at + 72]) != f[11] or f[1] not in (SNAPSHOT, CHANGE, COMMIT):
        return None
    body_len = f[10]
    if body_len > len(b) - at - HEAD.size - TRAIL.size:
        return None
    body = b[at + HEAD.size:at + HEAD.size + body_len]
    crc, end, total = TRAIL.unpack_from(b, at + HEAD.size + body_len)
    if end != b"END\n" or total != body_len + HEAD.size + TRAIL.size or zlib.crc32(body) != crc:
        return None
    if f[1] == COMMIT and body_len:
        return None
    return dict(kind=f[1], flags=f[2], offset=f[3], number=f[4], time=f[5], size_before=f[6],
                digest_before=f[7], size_after=f[8], digest_after=f[9], body=body, end=at + total)


def records(b):
    """Every whole record, in order; bytes that are none are passed over."""
    found, at = [], 0
    while at < len(b):
        r = record_at(b, at)
        if r:
            found.append(r)
            at = r["end"]
            continue
        nxt = b.find(MARK, at + 1)
        at = len(b) if nxt < 0 else nxt
    return found


def who_length(body):
    """The bytes the who part takes at the start of a body."""
    at = 1
    for _ in range(4):
        at += 2 + int.from_bytes(body[at:at + 2], "little")
    return at


def apply(old, ops):
    """The file a change's operations make from the old file's bytes."""
    m = len(old) // RECORD
    rec = [old[i * RECORD:(i + 1) * RECORD] for i in range(m)]
    used, out, at = set(), [], 0

    def use(i):
        if i >= m or i in used:
            raise ValueError("record %d used twice or out of range" % i)
        used.add(i)

    while at < len(ops):
        code = ops[at]
        at += 1
        if code == 1:  # KEEP first count
            first, count = struct.unpack_from("<II", ops, at)
            at += 8
            for i in range(first, first + count):
                use(i)
                out.append(rec[i])
        elif code == 2:  # PICK count indexes
            (count,) = struct.unpack_from("<I", ops, at)
            at += 4
            for i in struct.unpack_from("<%dI" % count, ops, at):
                use(i)
                out.append(rec[i])
            at += 4 * count
        elif code == 3:  # CHANGE index mask, each field before and after
            index, mask = struct.unpack_from("<II", ops, at)
            at += 8
            use(index)
            new = bytearray(rec[index])
            for bit, (offset, width) in enumerate(FIELDS):
                if mask & (1 << bit):
                    if ops[at:at + width] != rec[index][offset:offset + width]:
                        raise ValueError("a field before is not the old record's")
                    new[offset:offset + width] = ops[at + width:at + 2 * width]
                    at += 2 * width
            out.append(bytes(new))
        elif code == 4:  # CREATE record
            out.append(ops[at:at + RECORD])
            at += RECORD
        elif code == 5:  # DELETE index record
            (index,) = struct.unpack_from("<I", ops, at)
            use(index)
            if ops[at + 4:at + 4 + RECORD] != rec[index]:
                raise ValueError("the deleted record is not the old one")
            at += 4 + RECORD
        else:
            raise ValueError("no operation %d" % code)
    if len(used) != m:
        raise ValueError("an old record no operation takes")
    return b"".join(out)


def main():
    history, data_path, outdir = sys.argv[1:4]
    with open(history, "rb") as f:
        b = f.read()
    data = open(data_path, "rb").read() if os.path.exists(data_path) else b""
    rs = records(b)
    state, ok = b"", True
    for k, r in enumerate(rs):
        taken = r["kind"] == SNAPSHOT
        if r["kind"] == CHANGE:
            nxt = rs[k + 1] if k + 1 < len(rs) else None
            if nxt is not None:
                taken = (nxt["kind"] == COMMIT and nxt["number"] == r["number"]
                         and nxt["digest_after"] == r["digest_after"] and nxt["size_after"] == r["size_after"])
            else:
                taken = len(data) == r["size_after"] and digest64(data) == r["digest_after"]
        print(r["number"], r["kind"], int(taken))
        if not taken:
            continue
        body = r["body"][who_length(r["body"]):]
        if r["kind"] == SNAPSHOT:
            state = body
        else:
            if len(state) != r["size_before"] or digest64(state) != r["digest_before"]:
                print("entry %d does not follow from the file before it" % r["number"], file=sys.stderr)
                ok = False
            state = apply(state, body)
        if len(state) != r["size_after"] or digest64(state) != r["digest_after"]:
            print("entry %d: the file rebuilt is not the one it made" % r["number"], file=sys.stderr)
            ok = False
        with open(os.path.join(outdir, str(r["number"])), "wb") as f:
            f.write(state)
    if state != data:
        print("the last state is not the data file", file=sys.stderr)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
