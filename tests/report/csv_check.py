"""worksdesk-report's CSV read back by Python's csv module: the small
contest against rows known by hand, and a larger generated one against the
rules computed here again; UTF-8 with a byte-order mark and GBK; CR LF
line ends. Usage: csv_check.py WORKSDESK-REPORT"""

import csv
import io
import random
import sys
import tempfile
import os

sys.dont_write_bytecode = True  # nothing is left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reportdata  # noqa: E402

HEADER = ["名次", "编号", "名称", "作者", "学号", "专业", "年级", "评分数", "平均分",
          "去掉最高最低分平均分", "标准化分"]

# The small contest, worked out by hand (the adjusted scores with M 82.5, S 7.5).
BY_HAND = [
    ["1", "1", "星空", "张三", "20211001", "计算机", "大二", "3", "85.00", "85.00", "85.51", "85.00", "80.00", "90.00"],
    ["2", "2", "旋律", "李四", "20211002", "音乐", "大一", "2", "82.50", "82.50", "81.10", "", "95.00", "70.00"],
    ["2", "3", 'Robot,"2"', "Tom", "20211003", "机械", "大三", "2", "82.50", "82.50", "83.97", "80.00", "", "85.00"],
    ["", "4", "无限", "王五", "20211004", "数学", "大四", "2", "", "", "", "75.00", "inf", ""],
    ["", "6", "新作", "钱七", "20211006", "物理", "大一", "0", "", "", "", "", "", ""],
]

failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s:\n  got  %r\n  want %r" % (what, got, want))


def read_csv(path, encoding):
    raw = open(path, "rb").read()
    if encoding == "utf-8":
        check(path + " begins with a byte-order mark", raw[:3], b"\xef\xbb\xbf")
        raw = raw[3:]
    check(path + " ends every line with CR LF", raw.count(b"\n"), raw.count(b"\r\n"))
    check(path + " ends with a line end", raw[-2:], b"\r\n")
    return list(csv.reader(io.StringIO(raw.decode(encoding), newline="")))


def as_text(rows):
    """The rules' rows with the record's bytes decoded as the CSV shows them."""
    return [[c.decode("gbk") if isinstance(c, bytes) else c for c in row] for row in rows]


# The hostile contest's rows: every text that begins like a formula after a
# "'", numbers as they are (-20.92 is not a text), the user-defined code as
# one replacement in UTF-8 and one "?" in GBK, and a lead byte cut off at a
# field's end as one more.
HOSTILE_HEADER = HEADER + ["'=HYPERLINK(\"x\")", "李明"]
HOSTILE = [
    ["1", "1", "'=1+1", "'+86 138", "0012345", "专业", "大一", "2", "50.50", "50.50", "71.87", "100.00", "1.00"],
    ["2", "3", "'\taway", "'\rback", "007", "'-x,y", "'=A1", "1", "50.00", "50.00", "25.47", "50.00", ""],
    ["3", "4", "\ufffd星空", "王五\ufffd", "12", "专业", "大一", "1", "0.95", "0.95", "25.47", "", "0.95"],
    ["4", "2", "'=cmd|' /C calc'!A0", "'@SUM(A1)", "'-5", "专业", "大一", "2", "0.45", "0.45", "-20.92", "0.00",
     "0.90"],
]


def generated():
    """A contest of 300 works: judges of differing severity, grades on a half
    point scale (so that many scores tie), a few works unpublished, some
    numbers repeated, empty slots anywhere."""
    rnd = random.Random(15)
    judges = ["王老师", "李明", "张伟教授", "刘洋", "陈静", "Zhou", "Li"]
    bias = {j: rnd.uniform(-8, 8) for j in judges}
    out = []
    for i in range(300):
        num = i + 1 if rnd.random() > 0.03 else rnd.randint(1, i + 1)
        grades = []
        for j in rnd.sample(judges, rnd.randint(0, 5)):
            if rnd.random() < 0.15:
                grades.append(("", 0))
            grades.append((j, max(0.0, min(100.0, round((75 + bias[j] + rnd.gauss(0, 8)) * 2) / 2))))
        out.append(reportdata.record(num, "作品%d" % i, "作者%d" % (i % 50), "专业", "大一", grades[:5],
                                     flag=1 if rnd.random() > 0.1 else 0))
    return b"".join(out)


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as d:
        reportdata.write_data(os.path.join(d, "data.txt"), reportdata.contest())
        r = reportdata.run_report(program, ["--csv", "u.csv"], d)
        check("status", (r.returncode, r.stderr), (0, b""))
        rows = read_csv(os.path.join(d, "u.csv"), "utf-8")
        check("header", rows[0], HEADER + ["陈静", "李明", "王老师"])
        check("rows", rows[1:], BY_HAND)
        r = reportdata.run_report(program, ["--csv", "g.csv", "--encoding", "gbk"], d)
        check("status (gbk)", (r.returncode, r.stderr), (0, b""))
        check("the GBK CSV", read_csv(os.path.join(d, "g.csv"), "gbk"), rows)

        reportdata.write_data(os.path.join(d, "data.txt"), reportdata.hostile())
        for encoding in ("utf-8", "gbk"):
            r = reportdata.run_report(program, ["--csv", "h.csv", "--encoding", encoding], d)
            check("status (hostile, %s)" % encoding, (r.returncode, r.stderr), (0, b""))
            rows = read_csv(os.path.join(d, "h.csv"), encoding)
            want = [HOSTILE_HEADER] + HOSTILE
            if encoding == "gbk":
                want = [[c.replace("\ufffd", "?") for c in row] for row in want]
            check("the hostile contest (%s)" % encoding, rows, want)

        data = generated()
        reportdata.write_data(os.path.join(d, "data.txt"), data)
        for method in ("mean", "trimmed", "adjusted"):
            for all_works, min_grades in ((False, 1), (True, 3)):
                args = ["--csv", "x.csv", "--method", method, "--min-grades", str(min_grades)]
                args += ["--all"] if all_works else []
                r = reportdata.run_report(program, args, d)
                check("status %s" % args, (r.returncode, r.stderr), (0, b""))
                got = read_csv(os.path.join(d, "x.csv"), "utf-8")
                want, judges = reportdata.expected_rows(data, method, all_works, min_grades)
                check("header %s" % args, got[0], HEADER + [j.decode("gbk") for j in judges])
                check("rows %s" % args, got[1:], as_text(want))
    if failures:
        print("\n".join(failures))
        return 1
    print("csv_check: all rows as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
