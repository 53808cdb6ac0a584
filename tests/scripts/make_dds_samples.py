#!/usr/bin/env python3
"""Writes the DXT samples of tests/export/dds_samples/ with ImageMagick: smooth gradients whose
pixels the image-file tests compute again (SamplePixel in tests/export/image_files_test.cpp),
as DXT1 and DXT5 without MIP levels, at 451 x 300, 13 x 7, 5 x 3, 4 x 4 and 1 x 1. The small
ones also seed fuzz/corpus/dds_read/ (a large one would slow the fuzzer to a crawl). Run it only
to make the samples anew; the tests read the committed files."""
import os
import shutil
import subprocess
import sys
import tempfile


def sample_pixel(x, y, width, height):
    across = max(width - 1, 1)
    down = max(height - 1, 1)
    return (x * 255 // across, y * 255 // down, (x + y) * 255 // (across + down),
            255 - (x + 2 * y) * 255 // (across + 2 * down))


def write_pam(path, width, height):
    with open(path, "wb") as pam:
        pam.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
        for y in range(height):
            for x in range(width):
                pam.write(bytes(sample_pixel(x, y, width, height)))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
    folder = os.path.join(root, "tests/export/dds_samples")
    corpus = os.path.join(root, "fuzz/corpus/dds_read")
    with tempfile.TemporaryDirectory() as work:
        for width, height in ((451, 300), (13, 7), (5, 3), (4, 4), (1, 1)):
            source = os.path.join(work, "source.pam")
            write_pam(source, width, height)
            for compression in ("dxt1", "dxt5"):
                target = os.path.join(folder, "%s_%dx%d.dds" % (compression, width, height))
                subprocess.run(["/usr/bin/convert", source, "-define", "dds:compression=" + compression,
                                "-define", "dds:mipmaps=0", "DDS:" + target], check=True)
                if width * height <= 100:
                    shutil.copy(target, corpus)


if __name__ == "__main__":
    main()
