"""An independent model of the period lists, written from the rules as the README states
them, not from the code: it keeps every period run's user file and derives each period's
start from the run history.

A run is (moment, records); a record is a dict with name, calls, ulfiles, dlfiles, ulbytes,
dlbytes, msgs, exclude.  Moments are seconds since 1970 UTC; local calendars come from
zoneinfo in the zone the runs use.
"""
import datetime
import struct
from zoneinfo import ZoneInfo

FIELDS = ("ulbytes", "dlbytes", "ulfiles", "dlfiles", "calls", "msgs")
MONTHS = ("january", "february", "march", "april", "may", "june", "july", "august",
          "september", "october", "november", "december")
DAYS = ("mon", "tue", "wed", "thu", "fri", "sat", "sun")


def record_bytes(r):
    """One 1000-byte record of USERS.DAT."""
    b = bytearray(1000)
    name = r["name"].encode("latin-1")
    b[0] = len(name)
    b[1:1 + len(name)] = name
    b[215:219] = struct.pack("<i", r["calls"])
    b[227:235] = struct.pack("<ii", r["ulfiles"], r["dlfiles"])
    b[235:251] = struct.pack("<dd", float(r["ulbytes"]), float(r["dlbytes"]))
    b[259:263] = struct.pack("<i", r["msgs"])
    b[403] = r["exclude"]
    return bytes(b)


# The lists of every kind: the field each ranks, by its key in a model's lists.
RANKED = (("uploads", "ulbytes"), ("downloads", "dlbytes"), ("callers", "calls"),
          ("posters", "msgs"), ("files_up", "ulfiles"), ("files_down", "dlfiles"))


def ascii_lower(name):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in name)


def kept_out(record, names=()):
    """Whether the lists keep `record` out: its flag, or a handle equal to one of `names`
    but for ASCII case and spaces before and after."""
    if record["exclude"] != 0:
        return True
    handle = ascii_lower(record["name"].strip(" "))
    return any(handle == ascii_lower(n.strip(" ")) for n in names)


class Model:
    def __init__(self, zone, excluded=()):
        self.zone = ZoneInfo(zone)
        self.runs = []  # (effective moment, records, month list made then)
        self.excluded = excluded  # the names given to --exclude

    def local(self, moment):
        return datetime.datetime.fromtimestamp(moment, self.zone)

    def midnight(self, day):
        return int(datetime.datetime(day.year, day.month, day.day, tzinfo=self.zone).timestamp())

    def week_start(self, moment):
        day = self.local(moment).date()
        return self.midnight(day - datetime.timedelta(days=day.weekday()))

    def month_start(self, moment, back=0):
        day = self.local(moment).date().replace(day=1)
        for _ in range(back):
            day = (day - datetime.timedelta(days=1)).replace(day=1)
        return self.midnight(day)

    @staticmethod
    def figure(now, start):
        if now == start:
            return 0
        return now if now < start else now - start

    def figures(self, now, start_records, index, seen):
        """A record's figures; `seen` are the records of every run of the period, this one's
        too: a counter any of them saw below the start (same name) counts from zero."""
        r = now[index]
        if start_records is None or index >= len(start_records) or \
                start_records[index] is None or start_records[index]["name"] != r["name"]:
            return {f: r[f] for f in FIELDS}
        s = start_records[index]

        def start(f):
            fell = any(index < len(rs) and rs[index] is not None and
                       rs[index]["name"] == s["name"] and rs[index][f] < s[f] for rs in seen)
            return 0 if fell else s[f]
        return {f: self.figure(r[f], start(f)) for f in FIELDS}

    def lists(self, now, start_records, seen=()):
        """The lists of every kind (name, figure), best first, ties in record order, and the
        totals."""
        figs = [self.figures(now, start_records, i, seen) for i in range(len(now))]
        totals = {f: sum(fig[f] for fig in figs) for f in FIELDS}

        def ranked(field):
            entries = [(fig[field], i) for i, fig in enumerate(figs)
                       if not kept_out(now[i], self.excluded) and fig[field] > 0]
            entries.sort(key=lambda e: (-e[0], e[1]))
            return [(now[i]["name"], value) for value, i in entries[:10]]
        lists = {key: ranked(field) for key, field in RANKED}
        lists["totals"] = totals
        return lists

    def period(self, moment, start):
        """The start records of a period that began at `start`, and whether it began at the
        first run: the records of the last run before it began (as a run saw them, gone
        records as None), else the first run's own."""
        before = [records for when, records, _ in self.runs if when < start]
        if before:
            return before[-1], False, start
        first_moment, first_records, _ = self.runs[0]
        return first_records, True, first_moment

    def subjects(self, start, first, week):
        t = self.local(start)
        clock = "%02d:%02d" % (t.hour, t.minute)
        if week:
            date = "%d %s" % (t.day, MONTHS[t.month - 1][:3]) + (" " + clock if first else "")
            text = "this week, since %s %s" % (DAYS[t.weekday()], date)
            # A subject fits its line of the header: 32 characters.
            return text if len(text) <= 32 else "this week, since " + date
        return None

    def month_subject(self, year, month, start, first):
        since = ""
        if first:
            t = self.local(start)
            since = ", since %d %s %02d:%02d" % (t.day, MONTHS[t.month - 1][:3], t.hour, t.minute)
        text = "of %s %d" % (MONTHS[month - 1], year) + since
        return text if len(text) <= 32 else "of %s %d" % (MONTHS[month - 1][:3], year) + since

    def run(self, moment, records):
        """A run with --periods at `moment`: the three bulletins it must write (None for one it
        must not) as subject and lists, and whether it must say the clock is back."""
        clock_back = bool(self.runs) and moment < self.runs[-1][0]
        effective = max([moment] + [when for when, _, _ in self.runs])
        now = [dict(r) for r in records]
        self.runs.append((effective, now, None))
        week_records, week_first, week_began = self.period(effective, self.week_start(effective))
        month_records, month_first, month_began = self.period(effective, self.month_start(effective))
        def seen_since(began):
            return [records for when, records, _ in self.runs if when >= began]
        week = self.lists(now, week_records, seen_since(week_began))
        week["subject"] = self.subjects(week_began, week_first, True)
        month = self.lists(now, month_records, seen_since(month_began))
        t = self.local(month_began)
        month["subject"] = self.month_subject(t.year, t.month, month_began, month_first)
        self.runs[-1] = (effective, now, month)
        last = None
        last_start = self.month_start(effective, 1)
        this_start = self.month_start(effective)
        if self.runs[0][0] < this_start:  # a month has ended since the first run
            in_last = [made for when, _, made in self.runs[:-1] if last_start <= when < this_start]
            if in_last:
                last = in_last[-1]
            else:
                t = self.local(last_start)
                last = {key: [] for key, _ in RANKED}
                last.update(totals={f: 0 for f in FIELDS},
                            subject=self.month_subject(t.year, t.month, last_start, False))
        return {"NMB-TLXW.ANS": week, "NMB-TLXM.ANS": month, "NMB-TLXL.ANS": last,
                "clock_back": clock_back}


# TALLIX.PER as doc/periods.md documents it, for tools and tests.
MAGIC = b"TLXPERS\x1a"
HEADER, LIST, STATE = 64, 5344, 128  # the lists of version 1, which a run still reads
LIST2 = 15912  # version 2's: the bytes lists as version 1's, then the other four fields'
# The fields' lists of version 2 past version 1's, in their order.
MORE_LISTS = ("callers", "posters", "files_up", "files_down")
MASK = (1 << 64) - 1


def name_digest(name):
    """64-bit FNV-1a over the handle's length byte and its bytes."""
    h = 14695981039346656037
    for c in bytes([len(name)]) + name:
        h = ((h ^ c) * 1099511628211) & MASK
    return h


def check(data):
    """FNV-1a over 64-bit little-endian words, folded to 32 bits."""
    h = 14695981039346656037
    for (word,) in struct.iter_unpack("<Q", data):
        h = ((h ^ word) * 1099511628211) & MASK
    return (h ^ (h >> 32)) & 0xFFFFFFFF


def counters_bytes(r):
    return struct.pack("<Qddiiii", name_digest(r["name"].encode("latin-1")), float(r["ulbytes"]),
                       float(r["dlbytes"]), r["ulfiles"], r["dlfiles"], r["calls"], r["msgs"])


def state_bytes(last, week, month):
    """A state: the counters at the last run (None: gone), at this week's and this month's
    start (None: not kept)."""
    flags = (1 if week else 0) | (2 if month else 0) | (4 if last is None else 0)
    zero = bytes(40)
    return (bytes([flags]) + bytes(7) + (counters_bytes(last) if last else zero) +
            (counters_bytes(week) if week else zero) + (counters_bytes(month) if month else zero))


def entries_bytes(entries):
    """Ten entries of a list: the (name, figure) pairs, best first, then unused ones."""
    out = b""
    for i in range(10):
        if i < len(entries):
            name, figure = entries[i]
            name = name.encode("latin-1")
            out += struct.pack("<dB", figure, len(name)) + name + bytes(255 - len(name))
        else:
            out += bytes(264)
    return out


def list_bytes(month, version=1):
    """A month list: None, or a dict of year, month, start, first, uploads and downloads
    ((name, figure) pairs), for version 2 also MORE_LISTS, and totals (by FIELDS)."""
    if month is None:
        return bytes(LIST if version == 1 else LIST2)
    t = month["totals"]
    out = struct.pack("<BBHBBBxq", 1, 1 if month["first"] else 0, month["year"], month["month"],
                      len(month["uploads"]), len(month["downloads"]), month["start"])
    out += struct.pack("<ddqqqq", t["ulbytes"], t["dlbytes"], t["ulfiles"], t["dlfiles"],
                       t["calls"], t["msgs"])
    for entries in (month["uploads"], month["downloads"]):
        out += entries_bytes(entries)
    assert len(out) == LIST
    if version == 1:
        return out
    more = [month.get(key, []) for key in MORE_LISTS]
    out += bytes(len(entries) for entries in more) + bytes(4)
    for entries in more:
        out += entries_bytes(entries)
    assert len(out) == LIST2
    return out


def snapshot_bytes(last_run, week_start, month_start, states, this_month=None, last_month=None,
                   week_first=False, month_first=False, version=1):
    body = b"".join(states)
    head = MAGIC + struct.pack("<HHHHqqqQB7x", version, HEADER,
                               LIST if version == 1 else LIST2, STATE, last_run, week_start,
                               month_start, len(states), (1 if week_first else 0) |
                               (2 if month_first else 0))
    lists = list_bytes(this_month, version) + list_bytes(last_month, version)
    head += struct.pack("<II", check(body), check(head + lists))
    return head + lists + body


def read_snapshot(data):
    """The header's fields and the states of a TALLIX.PER, checked as doc/periods.md says."""
    assert data[:8] == MAGIC
    version, header, listed, state, last_run, week, month, count, flags = struct.unpack_from(
        "<HHHHqqqQB", data, 8)
    assert (version, header, listed, state) in ((1, HEADER, LIST, STATE), (2, HEADER, LIST2, STATE))
    states_check, header_check = struct.unpack_from("<II", data, 56)
    assert header_check == check(data[:56] + data[HEADER:HEADER + 2 * listed])
    body = data[HEADER + 2 * listed:]
    assert len(body) == count * STATE and states_check == check(body)
    states = []
    for i in range(count):
        s = body[i * STATE:(i + 1) * STATE]
        states.append({"flags": s[0], "last": struct.unpack_from("<Qddiiii", s, 8),
                       "week": struct.unpack_from("<Qddiiii", s, 48),
                       "month": struct.unpack_from("<Qddiiii", s, 88)})
    return {"last_run": last_run, "week_start": week, "month_start": month, "flags": flags,
            "states": states}
