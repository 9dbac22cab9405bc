"""Data files for worksdesk-report's script tests, written record by record,
and the report's rules again, written independently of the program."""

import math
import os
import struct
import subprocess

# One work: number, five texts (GBK), five slots (judge, grade), average, flag.
RECORD = struct.Struct("<I20s10s20s5s13s" + "20sf" * 5 + "fb3x")
assert RECORD.size == 200


def record(num, name, author, major, year, grades, flag=1, school=None):
    """One 200-byte record; grades: (judge, value) pairs, '' for a free slot."""
    slots = []
    for k in range(5):
        judge, value = grades[k] if k < len(grades) else ("", 0.0)
        slots += [judge.encode("gbk"), value]
    school = school if school is not None else "2021%d" % (1000 + num)
    return RECORD.pack(num, name.encode("gbk"), author.encode("gbk"), major.encode("gbk"),
                       year.encode("gbk"), school.encode("gbk"), *slots, 0.0, flag)


def contest():
    """The small contest the program tests use too: a tie for second place, a
    free slot before a taken one, an infinite grade, a work with no grades and
    an unpublished draft with one grade."""
    return b"".join([
        record(1, "星空", "张三", "计算机", "大二", [("王老师", 90), ("李明", 80), ("陈静", 85)]),
        record(2, "旋律", "李四", "音乐", "大一", [("王老师", 70), ("李明", 95)]),
        record(3, 'Robot,"2"', "Tom", "机械", "大三", [("王老师", 85), ("", 0), ("陈静", 80)]),
        record(4, "无限", "王五", "数学", "大四", [("李明", math.inf), ("陈静", 75)]),
        record(5, "草稿", "赵六", "美术", "研一", [("王老师", 60)], flag=0),
        record(6, "新作", "钱七", "物理", "大一", []),
    ])


def hostile():
    """Texts a spreadsheet would run or reshape: formulas and commands in
    every text field and a judge's name, a student number with leading
    zeros, a rare character (a user-defined GBK code) before others, a
    negative adjusted score."""
    def raw(num, name, author, school, grades, major="专业", year="大一"):
        slots = []
        for k in range(5):
            judge, value = grades[k] if k < len(grades) else (b"", 0.0)
            slots += [judge, value]
        return RECORD.pack(num, name, author, major.encode("gbk") if isinstance(major, str) else major,
                           year.encode("gbk"), school, *slots, 0.0, 1)
    link = '=HYPERLINK("x")'.encode("gbk")
    return b"".join([
        raw(1, b"=1+1", b"+86 138", b"0012345", [(link, 100), ("李明".encode("gbk"), 1)]),
        raw(2, b"=cmd|' /C calc'!A0", b"@SUM(A1)", b"-5", [(link, 0), ("李明".encode("gbk"), 0.9)]),
        raw(3, b"\taway", b"\rback", b"007", [(link, 50)], major=b"-x,y", year="=A1"),
        raw(4, b"\xaa\xa1" + "星空".encode("gbk"), "王五".encode("gbk") + b"\xfe", b"12", [("李明".encode("gbk"), 0.95)]),
    ])


def write_data(path, data, mtime=1718098200):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def run_report(program, args, cwd):
    env = dict(os.environ, TZ="UTC", LC_ALL="C")
    return subprocess.run([program] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


# ---- the rules, once more ----------------------------------------------------------

def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def works_of(data):
    """The records as dicts: number, texts (bytes up to the first NUL), grades
    (judge bytes, value) of the taken slots in slot order, flag."""
    works = []
    for i in range(len(data) // 200):
        v = RECORD.unpack_from(data, i * 200)
        text = lambda b: b.split(b"\0", 1)[0]
        grades = [(text(v[6 + 2 * k]), v[7 + 2 * k]) for k in range(5) if v[6 + 2 * k][:1] != b"\0"]
        works.append({"num": v[0], "name": text(v[1]), "author": text(v[2]), "major": text(v[3]),
                      "year": text(v[4]), "school": text(v[5]), "grades": grades, "flag": v[17], "at": i})
    return works


def two(x):
    return "%.2f" % x


def expected_rows(data, method="mean", all_works=False, min_grades=1):
    """The CSV's rows (after the header) and the judges, by the rules alone."""
    works = [w for w in works_of(data) if all_works or w["flag"] == 1]
    finite = [(j, x) for w in works for j, x in w["grades"] if math.isfinite(x)]
    judges = sorted({j for w in works for j, _ in w["grades"]})
    stat = {}
    for j in judges:
        xs = [x for jj, x in finite if jj == j]
        m = sum(xs) / len(xs) if xs else 0.0
        s = math.sqrt(sum((x - m) ** 2 for x in xs) / len(xs)) if xs else 0.0
        stat[j] = (m, s)
    all_x = [x for _, x in finite]
    M = sum(all_x) / len(all_x) if all_x else 0.0
    S = math.sqrt(sum((x - M) ** 2 for x in all_x) / len(all_x)) if all_x else 0.0
    for w in works:
        xs = [x for _, x in w["grades"]]
        w["scored"] = bool(xs) and all(math.isfinite(x) for x in xs)
        if not w["scored"]:
            continue
        w["mean"] = sum(xs) / len(xs)
        if len(xs) >= 3:
            rest = sorted(xs)[1:-1]
            w["trimmed"] = sum(rest) / len(rest)
        else:
            w["trimmed"] = w["mean"]
        adj = []
        for j, x in w["grades"]:
            m, s = stat[j]
            adj.append(M + S * (x - m) / s if s > 0 else x - m + M)
        w["adjusted"] = sum(adj) / len(adj)
    ranked = [w for w in works if w["scored"] and len(w["grades"]) >= min_grades]
    shown = lambda w: float(two(w[method]))
    ranked.sort(key=lambda w: (-shown(w), w["num"], w["at"]))
    for i, w in enumerate(ranked):
        w["place"] = ranked[i - 1]["place"] if i and shown(ranked[i - 1]) == shown(w) else i + 1
    rest = sorted((w for w in works if w not in ranked), key=lambda w: (w["num"], w["at"]))
    rows = []
    for w in ranked + rest:
        by_judge = {}
        for j, x in w["grades"]:
            by_judge.setdefault(j, x)
        score = lambda key: two(w[key]) if w["scored"] else ""
        rows.append([str(w["place"]) if w in ranked else "", str(w["num"]), w["name"], w["author"],
                     w["school"], w["major"], w["year"], str(len(w["grades"])), score("mean"),
                     score("trimmed"), score("adjusted")]
                    + [two(by_judge[j]) if j in by_judge else "" for j in judges])
    return rows, judges
