"""worksdesk-report's printable page in headless Chromium: the DOM as the
browser built it (the ranking table's rows, the bars, the judges' boxes,
the sections in their order) and a screenshot that is not blank and shows
the bars. Skipped (status 77) when there is no Chromium.
Usage: page_check.py WORKSDESK-REPORT"""

import html.parser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True  # nothing is left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reportdata  # noqa: E402

SKIP = 77
failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s:\n  got  %r\n  want %r" % (what, got, want))


def chromium(browser, profile, *args):
    """One headless run: its standard output."""
    cmd = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    r = subprocess.run(cmd + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=90)
    if r.returncode != 0:
        failures.append("chromium %s ended with %d: %s" % (args, r.returncode, r.stderr[-2000:]))
    return r.stdout


class Marks(html.parser.HTMLParser):
    """What the dumped DOM holds: elements by class, the sections in order,
    the text of each ranking row's cells, the bars' widths, the title."""

    def __init__(self):
        super().__init__()
        self.classes = {}
        self.sections = []
        self.rows = []
        self.bars = []
        self.title = ""
        self._cell = None
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for c in (a.get("class") or "").split():
            self.classes[(tag, c)] = self.classes.get((tag, c), 0) + 1
        if tag == "section":
            self.sections.append(a.get("id"))
        if tag == "tr" and "work" in (a.get("class") or "").split():
            self.rows.append([])
        if tag == "td" and self.rows and self._cell is None and self.sections[-1:] == ["ranking"]:
            self._cell = ""
        if tag == "rect" and a.get("class") == "bar":
            self.bars.append(float(a["width"]))
        self._in_title = tag == "title"

    def handle_endtag(self, tag):
        if tag == "td" and self._cell is not None:
            self.rows[-1].append(self._cell)
            self._cell = None
        if tag == "tr":
            self._cell = None
        self._in_title = False

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data
        if self._in_title:
            self.title += data


def add_bytes(a, b):
    """(a + b) mod 256 byte by byte, in one big-number addition: each byte in
    a 16-bit lane of its own, so that no carry crosses into the next."""
    wa, wb = bytearray(2 * len(a)), bytearray(2 * len(b))
    wa[1::2], wb[1::2] = a, b
    total = int.from_bytes(wa, "big") + int.from_bytes(wb, "big")
    return bytearray(total.to_bytes(2 * len(a), "big")[1::2])


def png_pixels(path):
    """Width, height and the rows (bytes, 3 or 4 a pixel) of an 8-bit RGB or
    RGBA PNG, and the bytes a pixel."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, color, _, _, interlace = head
    if depth != 8 or color not in (2, 6) or interlace:
        raise ValueError("a PNG of a kind this check does not read: %r" % (head,))
    bpp = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 2:
            line = add_bytes(line, prev)  # "up", the usual filter, at once
        elif kind != 0:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                up, corner = prev[i], prev[i - bpp] if i >= bpp else 0
                if kind == 1:
                    line[i] = (line[i] + left) & 255
                elif kind == 3:
                    line[i] = (line[i] + (left + up) // 2) & 255
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(line)
        prev = line
    return width, height, rows, bpp


def main():
    program = os.path.abspath(sys.argv[1])
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        print("SKIP: no chromium on this machine (Debian package chromium); the page is not rendered")
        return SKIP
    with tempfile.TemporaryDirectory() as d:
        reportdata.write_data(os.path.join(d, "data.txt"), reportdata.contest())
        r = reportdata.run_report(program, ["--html", "page.html"], d)
        check("status", (r.returncode, r.stderr), (0, b""))
        page = open(os.path.join(d, "page.html"), "rb").read().decode("utf-8")
        for fetching in ("<script", "http:", "https:", " src=", "@import", "url("):
            check("the page holds " + fetching, fetching in page, False)
        url = "file://" + os.path.join(d, "page.html")

        # One start gives both the DOM and the screenshot (the page has no
        # script: its DOM is the same at any window size). At half scale: a
        # quarter of the pixels to decode, the page the same.
        shot = os.path.join(d, "shot.png")
        dom = chromium(browser, os.path.join(d, "profile"), "--dump-dom", "--screenshot=" + shot,
                       "--window-size=800,1200", "--force-device-scale-factor=0.5", "--hide-scrollbars", url)
        marks = Marks()
        marks.feed(dom.decode("utf-8"))
        check("title", marks.title, "作品评审结果 - data.txt（最后修改：2024-06-11 09:30:00）")
        check("sections in order", marks.sections,
              ["ranking", "summary", "score-chart", "judges", "judge-chart", "attention"])
        check("ranking rows", [row[:3] + row[7:11] for row in marks.rows], [
            ["1", "1", "星空", "85.00", "85.00", "85.51", ""],
            ["2", "2", "旋律", "82.50", "82.50", "81.10", ""],
            ["2", "3", 'Robot,"2"', "82.50", "82.50", "83.97", ""],
            ["-", "4", "无限", "-", "-", "-", "未排名：含非有限评分"],
            ["-", "6", "新作", "-", "-", "-", "未排名：没有评分"]])
        check("ranked rows", marks.classes.get(("tr", "ranked")), 3)
        check("bars", len(marks.bars), 3)
        if len(marks.bars) == 3:
            check("bars as long as the scores (85 : 82.5)", round(marks.bars[0] / marks.bars[1], 3),
                  round(85 / 82.5, 3))
            check("equal scores, equal bars", marks.bars[1], marks.bars[2])
        check("judges' boxes", marks.classes.get(("g", "judge-box")), 3)
        check("judges' means", marks.classes.get(("circle", "mean")), 3)
        check("everyone's mean", marks.classes.get(("line", "overall")), 1)
        check("judge rows", marks.classes.get(("tr", "judge")), 3)
        check("works needing attention", marks.classes.get(("tr", "attend")), 4)

        width, height, rows, bpp = png_pixels(shot)
        check("screenshot size", (width, height), (400, 600))
        inked = bars = 0
        for row in rows:
            for x in range(0, len(row), bpp):
                r_, g, b = row[x], row[x + 1], row[x + 2]
                inked += min(r_, g, b) < 200
                bars += b > 150 and r_ < 110 and g < 150  # the bars' blue, #4a78c2
        if inked < width * height // 100:
            failures.append("the screenshot is nearly blank: %d dark pixels of %d" % (inked, width * height))
        if bars < 150:
            failures.append("the screenshot shows no bars: %d bar-blue pixels" % bars)
    if failures:
        print("\n".join(failures))
        return 1
    print("page_check: the page renders with its rows, bars and boxes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
