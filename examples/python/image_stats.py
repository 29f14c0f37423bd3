#!/usr/bin/python3
"""Loads an image into a headless control and prints what NumPy sees in it.

    python3 image_stats.py IMAGE

Runs on Debian's python3 with python3-kestrin and python3-numpy installed.
"""

import sys

import numpy

import kestrin


def main(argv):
    if len(argv) != 2:
        print("usage: image_stats.py IMAGE", file=sys.stderr)
        return 2
    with kestrin.Control(320, 240) as control:
        control.LoadImage(argv[1])
        pixels = numpy.asarray(control.image)       # height x width x 3 or 4, B G R (A)
        height, width, channels = pixels.shape
        blue, green, red = (float(pixels[:, :, c].mean()) for c in range(3))
        print(f"kestrin {kestrin.__version__}: {width}x{height}, {channels} channels")
        print(f"mean red {red:.1f} green {green:.1f} blue {blue:.1f}")
        control.ImgToGrayScaled()
        grey = numpy.asarray(control.image)
        print(f"grey: channels equal {bool((grey[:, :, 0] == grey[:, :, 1]).all())}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
