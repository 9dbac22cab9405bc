"""worksdesk-report's workbook (--xlsx) read back: its cells' types and
formats through Python's zipfile (texts as text, counts and scores as
numbers, scores in a two-decimal format and rounded to it, the header bold
and frozen), and its three sheets as LibreOffice shows them, against the
CSV of the same run. Usage:
  xlsx_check.py zip WORKSDESK-REPORT          the cells' types (always runs)
  xlsx_check.py libreoffice WORKSDESK-REPORT  the sheets in LibreOffice (exit 77 without soffice)
  xlsx_check.py wine LINUX-PROGRAM WINE-RUN WINDOWS-PROGRAM
                                              the Windows build's workbook under Wine is the Linux
                                              build's, cell for cell (exit 77 without a Linux build)"""

import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # nothing is left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reportdata  # noqa: E402

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
SKIPPED = 77
failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s:\n  got  %r\n  want %r" % (what, got, want))


def unescape(text):
    """A text as the workbook stores it, its _xHHHH_ escapes decoded."""
    return re.sub(r"_x([0-9A-F]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def sheets(path):
    """{sheet name: {"rows": [[(type, value, style) or None]], "frozen": rows, "widths": {col: w}}},
    with the styles as (bold, number format) pairs."""
    z = zipfile.ZipFile(path)
    book = ET.fromstring(z.read("xl/workbook.xml"))
    rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    target = {r.get("Id"): r.get("Target") for r in rels}
    styles = ET.fromstring(z.read("xl/styles.xml"))
    fmts = {f.get("numFmtId"): f.get("formatCode") for f in styles.iter("{%s}numFmt" % NS["m"])}
    fonts = [f.find("m:b", NS) is not None for f in styles.find("m:fonts", NS)]
    xfs = [(fonts[int(x.get("fontId", 0))], fmts.get(x.get("numFmtId"), x.get("numFmtId")))
           for x in styles.find("m:cellXfs", NS)]
    shared = []
    if "xl/sharedStrings.xml" in z.namelist():
        for si in ET.fromstring(z.read("xl/sharedStrings.xml")):
            shared.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
    out = {}
    for s in book.find("m:sheets", NS):
        xml = ET.fromstring(z.read("xl/" + target[s.get(REL)]))
        rows = []
        for row in xml.find("m:sheetData", NS):
            cells = []
            for c in row:
                col = re.match(r"[A-Z]+", c.get("r")).group(0)
                index = 0
                for ch in col:
                    index = index * 26 + ord(ch) - 64
                while len(cells) < index - 1:
                    cells.append(None)
                style = xfs[int(c.get("s", 0))]
                kind = c.get("t", "n")
                if kind == "inlineStr":
                    value = unescape("".join(t.text or "" for t in c.iter("{%s}t" % NS["m"])))
                    kind = "text"
                elif kind == "s":
                    value = unescape(shared[int(c.find("m:v", NS).text)])
                    kind = "text"
                else:
                    value = float(c.find("m:v", NS).text)
                cells.append((kind, value, style))
            rows.append(cells)
        pane = xml.find(".//m:pane", NS)
        frozen = int(float(pane.get("ySplit"))) if pane is not None and pane.get("state") == "frozen" else 0
        widths = {int(col.get("min")): float(col.get("width")) for col in xml.iter("{%s}col" % NS["m"])}
        out[s.get("name")] = {"rows": rows, "frozen": frozen, "widths": widths}
    return out


def csv_rows(path):
    raw = open(path, "rb").read()
    return list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline="")))


def shown(cell):
    """A cell as the CSV writes it: a number with two decimals, a count as it is."""
    if cell is None:
        return ""
    kind, value, style = cell
    if kind == "text":
        return value
    if style[1] == "+0.00;-0.00;0.00":
        return ("+" if value >= 0.005 else "") + "%.2f" % value
    return "%.2f" % value if style[1] == "0.00" else "%d" % value


def unneutral(text):
    return text[1:] if text[:2] in ("'=", "'+", "'-", "'@", "'\t", "'\r") else text


def run_both(program, d, data, args=()):
    reportdata.write_data(os.path.join(d, "data.txt"), data)
    r = reportdata.run_report(program, ["--xlsx", "r.xlsx", "--csv", "r.csv"] + list(args), d)
    check("status %s" % (args,), (r.returncode, r.stderr), (0, b""))
    return os.path.join(d, "r.xlsx"), csv_rows(os.path.join(d, "r.csv"))


def zip_check(program):
    with tempfile.TemporaryDirectory() as d:
        for name, data in (("small", reportdata.contest()), ("hostile", reportdata.hostile())):
            xlsx, rows = run_both(program, d, data)
            book = sheets(xlsx)
            check(name + ": the sheets", list(book), ["排名", "评委", "评分"])
            for sheet in book.values():
                check(name + ": the header is frozen", sheet["frozen"], 1)
                check(name + ": the header is bold", {c[2][0] for c in sheet["rows"][0] if c}, {True})
            ranking = book["排名"]["rows"]
            # The CSV's columns and values, every text without the CSV's "'".
            check(name + ": the ranking holds the CSV", [[shown(c) for c in row] + [""] * (len(rows[0]) - len(row))
                                                         for row in ranking],
                  [[unneutral(c) for c in row] for row in rows])
            for row in ranking[1:]:
                check(name + ": numbers and texts", [c[0] if c else None for c in row[:8]][1:8],
                      ["n", "text", "text", "text", "text", "text", "n"] if all(row[2:7]) else
                      [c[0] if c else None for c in row[:8]][1:8])
                for c in row[8:]:
                    if c and c[0] == "n":
                        check(name + ": a score in two decimals", c[2][1], "0.00")
                        check(name + ": a score rounded to what it shows", c[1], float("%.2f" % c[1]))
            # Chinese texts fit: two characters' width each.
            widths = book["排名"]["widths"]
            check(name + ": the column of names fits them", widths.get(3, 0) >= 10, True)
        # The hostile contest's cells one by one.
        first = book["排名"]["rows"][1]
        check("=1+1 is a text", first[2][:2], ("text", "=1+1"))
        check("0012345 stays a text", first[4][:2], ("text", "0012345"))
        check("the place is a number", first[0][:2], ("n", 1.0))
        judges = book["评委"]["rows"]
        check("the judges' table", [[shown(c) for c in row] for row in judges],
              [["评委", "已评", "未评", "平均分", "标准差", "最低分", "最高分", "与全体差"],
               ['=HYPERLINK("x")', "3", "1", "50.00", "40.82", "0.00", "100.00", "+24.53"],
               ["李明", "3", "1", "0.95", "0.04", "0.90", "1.00", "-24.53"],
               ["全体评委", "", "", "25.47", "37.88", "0.00", "100.00"]])
        check("the difference is signed", judges[1][7][2][1], "+0.00;-0.00;0.00")
        grades = book["评分"]["rows"]
        check("one row per grade", [[shown(c) for c in row] for row in grades],
              [["编号", "名称", "评委", "评分"],
               ["1", "=1+1", '=HYPERLINK("x")', "100.00"], ["1", "=1+1", "李明", "1.00"],
               ["3", "\taway", '=HYPERLINK("x")', "50.00"], ["4", "\ufffd星空", "李明", "0.95"],
               ["2", "=cmd|' /C calc'!A0", '=HYPERLINK("x")', "0.00"], ["2", "=cmd|' /C calc'!A0", "李明", "0.90"]])
        # A grade of 85.4 (a float: 85.40000152...) is the 85.40 the CSV shows.
        xlsx, rows = run_both(program, d, reportdata.record(7, "小", "甲", "专业", "大一", [("王", 85.4)]))
        cell = sheets(xlsx)["评分"]["rows"][1][3]
        check("a grade as shown", cell[:2], ("n", 85.4))
        # The small contest's infinite grade is a text, as in the CSV.
        xlsx, rows = run_both(program, d, reportdata.contest())
        check("an infinite grade", [c[:2] for c in sheets(xlsx)["排名"]["rows"][4][11:13]],
              [("n", 75.0), ("text", "inf")])


def make_profile(d):
    """The check's own LibreOffice profile in d (profile/), with the settings
    that spare each start the graphics self-test
    (tests/support/libreoffice-profile.xcu)."""
    os.makedirs(os.path.join(d, "profile", "user"))
    shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                                 "libreoffice-profile.xcu"),
                    os.path.join(d, "profile", "user", "registrymodifications.xcu"))


def libreoffice_check(program):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if soffice is None:
        print("xlsx_check: no LibreOffice (soffice): skipped")
        return SKIPPED
    with tempfile.TemporaryDirectory() as d:
        make_profile(d)
        for name, data in (("small", reportdata.contest()), ("hostile", reportdata.hostile())):
            xlsx, rows = run_both(program, d, data)
            out = os.path.join(d, "lo")
            # Every sheet as shown (the formats applied), UTF-8, one CSV each.
            r = subprocess.run([soffice, "-env:UserInstallation=file://" + os.path.join(d, "profile"), "--headless",
                                "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,"
                                "false,false,-1", "--outdir", out, xlsx],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                               env=dict(os.environ, HOME=d))
            check(name + ": LibreOffice converts it", r.returncode, 0)
            got = {}
            for sheet in ("排名", "评委", "评分"):
                path = os.path.join(out, "r-%s.csv" % sheet)
                check(name + ": LibreOffice shows sheet " + sheet, os.path.exists(path), True)
                got[sheet] = csv_rows(path) if os.path.exists(path) else []
            width = len(rows[0])
            check(name + ": LibreOffice's ranking is the CSV", [row + [""] * (width - len(row)) for row in got["排名"]],
                  [[unneutral(c) for c in row] for row in rows])
            book = sheets(xlsx)
            for sheet in ("评委", "评分"):
                mine = [[shown(c) for c in row] for row in book[sheet]["rows"]]
                width = len(mine[0])
                check(name + ": LibreOffice's " + sheet, [row + [""] * (width - len(row)) for row in got[sheet]],
                      [row + [""] * (width - len(row)) for row in mine])
    return 0


def wine_check(linux, wine_run, exe):
    if not os.access(linux, os.X_OK):
        print("xlsx_check: no Linux build at %s: skipped" % linux)
        return SKIPPED
    with tempfile.TemporaryDirectory() as d:
        for name, data in (("small", reportdata.contest()), ("hostile", reportdata.hostile())):
            for args in ([], ["--all", "--method", "adjusted"]):
                reportdata.write_data(os.path.join(d, "data.txt"), data)
                r = reportdata.run_report(linux, ["--xlsx", "linux.xlsx"] + args, d)
                check("the Linux run", (r.returncode, r.stderr), (0, b""))
                r = subprocess.run([wine_run, exe, "--xlsx", "windows.xlsx"] + args, cwd=d,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                check("the Windows run", (r.returncode, r.stderr), (0, b""))
                check("%s %s: the Windows workbook is the Linux one" % (name, args),
                      sheets(os.path.join(d, "windows.xlsx")), sheets(os.path.join(d, "linux.xlsx")))
    return 0


def main():
    mode = sys.argv[1]
    if mode == "wine":
        status = wine_check(sys.argv[2], sys.argv[3], sys.argv[4])
    elif mode == "zip":
        zip_check(os.path.abspath(sys.argv[2]))
        status = 0
    else:
        status = libreoffice_check(os.path.abspath(sys.argv[2]))
    if failures:
        print("\n".join(failures))
        return 1
    if status == 0:
        print("xlsx_check %s: as expected" % mode)
    return status


if __name__ == "__main__":
    sys.exit(main())
