#!/usr/bin/env python3
"""Reads back the image files the export tests wrote (ImageFilesForOtherTools.Write) with other
programs: ImageMagick for every format (compare -metric AE 0 against the source), netpbm's
bmptoppm, tgatoppm and tifftopnm, and libtiff's tiffinfo (no warnings) and tiff2rgba. The DXT
decodes of ImageMagick's samples must lie within the DXT tolerance of ImageMagick's own decode.
Prints 'N passed, N failed'."""
import glob
import os
import re
import subprocess
import sys
import tempfile

CONVERT = "/usr/bin/convert"  # /usr/local/bin may hold a stand-in of a sandbox
COMPARE = "/usr/bin/compare"
DXT_TOLERANCE = 3  # interpolated DXT1 colours round differently from decoder to decoder


def run(arguments, stdin=None):
    return subprocess.run(arguments, capture_output=True, input=stdin)


def write_pam(path, width, height, rgba, alpha):
    depth, kind = (4, b"RGB_ALPHA") if alpha else (3, b"RGB")
    pixels = rgba if alpha else bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
    with open(path, "wb") as pam:
        pam.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n" % (width, height, depth, kind))
        pam.write(pixels)


def ppm_pixels(data):
    match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    return data[match.end():] if match else None


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAILED: " + what)


def check_with_imagemagick(checks, path, reference, work, fuzz=None):
    oriented = os.path.join(work, "oriented.pam")
    result = run([CONVERT, path, "-auto-orient", oriented])
    checks.expect(result.returncode == 0, "ImageMagick reads %s: %s" % (path, result.stderr.decode()))
    result = run([COMPARE, "-metric", "AE"] + (["-fuzz", fuzz] if fuzz else []) + [oriented, reference, "null:"])
    checks.expect(result.stderr.strip() == b"0", "ImageMagick AE of %s is %s" % (path, result.stderr.decode()))


def over_black(rgba):
    """Colours as tifftopnm gives them for samples with alpha: laid over black."""
    return [c * rgba[i - i % 4 + 3] / 255 for i, c in enumerate(rgba) if i % 4 != 3]


def check_with_netpbm(checks, path, rgba, alpha):
    tool = {".bmp": "bmptoppm", ".tga": "tgatoppm", ".tif": "tifftopnm"}.get(os.path.splitext(path)[1])
    if not tool:
        return
    pixels = ppm_pixels(run([tool, path]).stdout) or b""
    if alpha and tool == "tifftopnm":
        expected = over_black(rgba)
        ok = len(pixels) == len(expected) and all(abs(p - e) <= 1 for p, e in zip(pixels, expected))
    else:
        ok = pixels == bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
    checks.expect(ok, "%s gives the source of %s back" % (tool, path))


def check_with_libtiff(checks, path, reference, alpha, work):
    if not path.endswith(".tif"):
        return
    result = run(["tiffinfo", path])
    checks.expect(result.returncode == 0 and not result.stderr, "tiffinfo %s: %s" % (path, result.stderr.decode()))
    converted = os.path.join(work, "rgba.tif")
    result = run(["tiff2rgba", path, converted])
    checks.expect(result.returncode == 0 and not result.stderr, "tiff2rgba %s: %s" % (path, result.stderr.decode()))
    # tiff2rgba stores alpha associated (colours times alpha): reading it back rounds.
    check_with_imagemagick(checks, converted, reference, work, "1%" if alpha else None)


def check_written_images(checks, folder, work):
    for source in sorted(glob.glob(os.path.join(folder, "*.source.rgba"))):
        stem = source[: -len(".source.rgba")]
        width, height = map(int, os.path.basename(stem).split("x"))
        rgba = open(source, "rb").read()
        for layout, alpha in (("bgr", False), ("bgra", True)):
            reference = os.path.join(work, "reference_%s.pam" % layout)
            write_pam(reference, width, height, rgba, alpha)
            for extension in ("bmp", "tga", "tif", "dds"):
                path = "%s.%s.%s" % (stem, layout, extension)
                check_with_imagemagick(checks, path, reference, work)
                check_with_netpbm(checks, path, rgba, alpha)
                check_with_libtiff(checks, path, reference, alpha, work)


def check_dxt_decodes(checks, folder, corpus):
    for decoded in sorted(glob.glob(os.path.join(folder, "*.decoded.rgba"))):
        sample = os.path.basename(decoded)[: -len(".decoded.rgba")]
        theirs = run([CONVERT, os.path.join(corpus, sample + ".dds"), "-depth", "8", "rgba:-"]).stdout
        ours = open(decoded, "rb").read()
        worst = max((abs(a - b) for a, b in zip(ours, theirs)), default=0)
        checks.expect(len(ours) == len(theirs) and worst <= DXT_TOLERANCE,
                      "%s decodes within %d of ImageMagick (worst %d)" % (sample, DXT_TOLERANCE, worst))


def main():
    folder, corpus = sys.argv[1], sys.argv[2]
    checks = Checks()
    with tempfile.TemporaryDirectory() as work:
        check_written_images(checks, folder, work)
        check_dxt_decodes(checks, folder, corpus)
    checks.expect(checks.passed > 0, "files to check in " + folder)
    print("%d passed, %d failed" % (checks.passed, checks.failed))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
