"""A reader of TALLIX.PER written from doc/periods.md ("The snapshot, for other tools") alone,
as another tool would be: read(data) gives the snapshot's fields, or raises Damaged with the
words the run says of a snapshot that it refuses."""
import struct

MAGIC = b"TLXPERS\x1a"
HEADER, STATE = 64, 128
LISTS = {1: 5344, 2: 15912}  # a month list's bytes, by version
LIST1 = LISTS[1]  # where version 2's lists of the other fields begin
MORE = ("callers", "posters", "files_up", "files_down")
ENTRY, LISTED = 264, 10
FNV_START, FNV_PRIME, MASK = 14695981039346656037, 1099511628211, (1 << 64) - 1


class Damaged(Exception):
    def __init__(self, words):
        super().__init__(words)
        self.words = words


class Check:
    """FNV-1a over little-endian 64-bit words, folded to 32 bits."""

    def __init__(self):
        self.h = FNV_START

    def add(self, data):
        for (word,) in struct.iter_unpack("<Q", data):
            self.h = ((self.h ^ word) * FNV_PRIME) & MASK
        return self

    def value(self):
        return (self.h ^ (self.h >> 32)) & 0xFFFFFFFF


def name_digest(handle):
    h = FNV_START
    for byte in bytes([len(handle)]) + handle:
        h = ((h ^ byte) * FNV_PRIME) & MASK
    return h


def month_list(data, version):
    """A month list, or None when it is not present; raises Damaged for an invalid one."""
    present, first, year, month, ups, downs = struct.unpack_from("<BBHBBB", data, 0)
    if present == 0:
        return None
    if present != 1 or not 1 <= month <= 12 or ups > LISTED or downs > LISTED:
        raise Damaged("failed its check")
    start, ulbytes, dlbytes, ulfiles, dlfiles, calls, msgs = struct.unpack_from("<qddqqqq",
                                                                                data, 8)

    def entry(i, base=64):
        at = base + i * ENTRY
        figure, length = struct.unpack_from("<dB", data, at)
        return data[at + 9:at + 9 + length], figure
    lists = {"first": first == 1, "year": year, "month": month, "start": start,
             "totals": {"ulbytes": ulbytes, "dlbytes": dlbytes, "ulfiles": ulfiles,
                        "dlfiles": dlfiles, "calls": calls, "msgs": msgs},
             "uploads": [entry(i) for i in range(ups)],
             "downloads": [entry(LISTED + i) for i in range(downs)]}
    for k, key in enumerate(MORE):
        count = data[LIST1 + k] if version > 1 else 0
        if count > LISTED:
            raise Damaged("failed its check")
        lists[key] = [entry(k * LISTED + i, LIST1 + 8) for i in range(count)]
    return lists


def counters(data, at):
    digest, ulbytes, dlbytes, ulfiles, dlfiles, calls, msgs = struct.unpack_from("<Qddiiii",
                                                                                 data, at)
    return {"digest": digest, "ulbytes": ulbytes, "dlbytes": dlbytes, "ulfiles": ulfiles,
            "dlfiles": dlfiles, "calls": calls, "msgs": msgs}


def read(data):
    data = bytes(data)
    if data[:len(MAGIC)] != MAGIC[:len(data[:len(MAGIC)])]:
        raise Damaged("not a snapshot of tallix")
    if len(data) < HEADER:
        raise Damaged("cut short")
    version, header_bytes, list_bytes, state_bytes = struct.unpack_from("<HHHH", data, 8)
    if (header_bytes, state_bytes) != (HEADER, STATE) or LISTS.get(version) != list_bytes:
        raise Damaged("a snapshot of unknown version %d" % version)
    LIST = list_bytes
    FRONT = HEADER + 2 * LIST
    if len(data) < FRONT:
        raise Damaged("cut short")
    last_run, week_start, month_start, count, flags = struct.unpack_from("<qqqQB", data, 16)
    states_check, header_check = struct.unpack_from("<II", data, 56)
    if Check().add(data[:56]).add(data[HEADER:FRONT]).value() != header_check:
        raise Damaged("failed its check")
    this_month = month_list(data[HEADER:HEADER + LIST], version)
    last_month = month_list(data[HEADER + LIST:FRONT], version)
    body = data[FRONT:]
    if len(body) // STATE < count:
        raise Damaged("cut short")
    if len(body) != count * STATE:
        raise Damaged("longer than its header says")
    if Check().add(body).value() != states_check:
        raise Damaged("failed its check")
    states = []
    for i in range(count):
        s = body[i * STATE:(i + 1) * STATE]
        states.append({"week kept": bool(s[0] & 1), "month kept": bool(s[0] & 2),
                       "gone": bool(s[0] & 4), "last": counters(s, 8), "week": counters(s, 48),
                       "month": counters(s, 88)})
    return {"last_run": last_run, "week_start": week_start, "month_start": month_start,
            "week_first": bool(flags & 1), "month_first": bool(flags & 2),
            "this_month": this_month, "last_month": last_month, "states": states}
