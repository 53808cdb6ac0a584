#!/usr/bin/env python3
"""Reads every TV2 file the tests wrote with a second reader; any file it refuses fails the run.

  read_written_files.py READER FOLDER...        READER --quiet over every *.tv2 below the folders
  read_written_files.py --each PROGRAM FOLDER... PROGRAM FILE for each of them, status 0 each

READER is the independent reference reader (tv2ref.py); --each runs a program of ours, such as
the file-info tool under the sanitizers. Folders without a single file fail too: a test that
stopped writing its files would otherwise pass unseen.
"""
import subprocess
import sys
from pathlib import Path


def written_files(folders):
    files = []
    for folder in folders:
        found = sorted(Path(folder).rglob("*.tv2"))
        if not found:
            print("no written files below %s" % folder)
            return None
        files += found
    return files


def main(arguments):
    each = arguments[:1] == ["--each"]
    if each:
        arguments = arguments[1:]
    if len(arguments) < 2:
        print(__doc__)
        return 2
    program, folders = arguments[0], arguments[1:]
    files = written_files(folders)
    if files is None:
        return 1
    if not each:
        if not Path(program).is_file():
            print("the reference reader %s is missing" % program)
            return 1
        return subprocess.call([sys.executable, program, "--quiet"] + [str(f) for f in files])
    failed = 0
    for path in files:
        result = subprocess.run([program, str(path)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            failed += 1
            print("BAD %s: %s exited with %d\n%s" % (path, Path(program).name, result.returncode, result.stderr[-2000:]))
    print("%d files read by %s, %d refused" % (len(files), Path(program).name, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
