"""worksdesk-report.exe's outputs under Wine, with targets made from the Linux
side in a temporary folder: a symbolic link (what Wine follows as Windows
follows a reparse point) stays and its target takes the CSV; a file with a
second name keeps it; a file without write permission (what Wine shows as
the read-only attribute) is refused and left as it was; as root, device
nodes of our own with /dev/null's and /dev/full's numbers are written as
streams and stay devices, and a full one fails the run before the page
beside it is renamed into place; NUL is written as a stream; the file
standard output is sent to, named, is standard output. Usage:
  outputs_check.py WINE-RUN WINDOWS-PROGRAM"""

import os
import stat
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reportdata  # noqa: E402

failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s:\n  got  %r\n  want %r" % (what, got, want))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def link_of(path):
    """What the symbolic link at path points to; None when it is no link."""
    return os.readlink(path) if os.path.islink(path) else None


def run(wine_run, exe, args, d):
    r = subprocess.run([wine_run, exe] + args, cwd=d, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return r.returncode, r.stderr.decode("utf-8", "replace").strip()


def main():
    wine_run, exe = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as d:
        reportdata.write_data(os.path.join(d, "data.txt"), reportdata.contest())
        check("a plain run", run(wine_run, exe, ["--csv", "plain.csv"], d), (0, ""))
        csv = read(os.path.join(d, "plain.csv"))
        far = os.path.join(d, "far")
        os.mkdir(far)

        write(os.path.join(far, "t.csv"), b"old")
        os.symlink("far/t.csv", os.path.join(d, "link.csv"))
        check("a link", run(wine_run, exe, ["--csv", "link.csv"], d), (0, ""))
        check("the link stays", link_of(os.path.join(d, "link.csv")), "far/t.csv")
        check("its target takes the CSV", read(os.path.join(far, "t.csv")), csv)

        write(os.path.join(d, "named.csv"), b"old" * 1000)
        os.link(os.path.join(d, "named.csv"), os.path.join(far, "other.csv"))
        check("a second name", run(wine_run, exe, ["--csv", "named.csv"], d), (0, ""))
        check("both names show the CSV", (read(os.path.join(d, "named.csv")), read(os.path.join(far, "other.csv"))),
              (csv, csv))
        check("one file", os.stat(os.path.join(d, "named.csv")).st_ino, os.stat(os.path.join(far, "other.csv")).st_ino)

        write(os.path.join(d, "ro.csv"), b"old")
        os.chmod(os.path.join(d, "ro.csv"), 0o444)
        check("a read-only file", run(wine_run, exe, ["--csv", "ro.csv"], d),
              (1, "worksdesk-report: cannot write ro.csv: Permission denied"))
        check("left as it was", read(os.path.join(d, "ro.csv")), b"old")

        check("NUL", run(wine_run, exe, ["--csv", "NUL", "--html", "nul"], d), (0, ""))

        # The file standard output is sent to, named, is standard output.
        with open(os.path.join(d, "shown.csv"), "wb") as out:
            r = subprocess.run([wine_run, exe, "--csv", "shown.csv"], cwd=d, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.PIPE, timeout=120)
        check("standard output named", (r.returncode, r.stderr), (0, b""))
        check("it holds the CSV alone", read(os.path.join(d, "shown.csv")), csv)

        if os.geteuid() == 0:
            os.mknod(os.path.join(d, "null"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
            os.mknod(os.path.join(d, "full"), stat.S_IFCHR | 0o666, os.makedev(1, 7))
            write(os.path.join(d, "r.html"), b"old page")
            check("a null device", run(wine_run, exe, ["--csv", "null"], d), (0, ""))
            check("a full device", run(wine_run, exe, ["--csv", "full", "--html", "r.html"], d),
                  (1, "worksdesk-report: cannot write full: No space left on device"))
            for name in ("null", "full"):
                check(name + " stays a device", stat.S_ISCHR(os.lstat(os.path.join(d, name)).st_mode), True)
            check("the page is not renamed into place", read(os.path.join(d, "r.html")), b"old page")
        want = ["data.txt", "far", "link.csv", "named.csv", "plain.csv", "ro.csv", "shown.csv"]
        if os.geteuid() == 0:
            want += ["full", "null", "r.html"]
        check("no other file", sorted(os.listdir(d)), sorted(want))
        check("nor beside the link's target", sorted(os.listdir(far)), ["other.csv", "t.csv"])
    if failures:
        print("\n".join(failures))
        return 1
    print("outputs_check: as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
