#!/usr/bin/python3
"""Many `kestrin convert` processes at once: a stress run that counts failures.

    bench/presentation/concurrent_convert.py [--processes N] [--rounds N]
                                             [--kestrin PATH]

Each round starts N processes together (default 8, for 5 rounds); each
converts a deck of its own and a deck all of them share, with --jobs 2, into
a folder of its own. Prints one line a round and a closing line
"F of C conversions failed"; exits 1 when any failed. The decks are made
from examples/three-slides.fodp by soffice in a temporary folder.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def make_deck(folder):
    subprocess.run(["soffice", "--headless", "--norestore",
                    "-env:UserInstallation=file://" + os.path.join(folder, "profile"),
                    "--convert-to", "pptx", "--outdir", folder,
                    os.path.join(ROOT, "examples", "three-slides.fodp")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(folder, "three-slides.pptx")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--processes", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--kestrin", default=os.path.join(ROOT, "build", "bin", "kestrin"))
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kestrin-stress-")
    try:
        deck = make_deck(work)
        shared = os.path.join(work, "shared.pptx")
        shutil.copy(deck, shared)
        own = []
        for p in range(options.processes):
            own.append(os.path.join(work, f"own-{p}.pptx"))
            shutil.copy(deck, own[-1])
        failed = conversions = 0
        for round_ in range(options.rounds):
            started = time.monotonic()
            runs = []
            for p in range(options.processes):
                outdir = os.path.join(work, f"out-{round_}-{p}")
                runs.append(subprocess.Popen(
                    [options.kestrin, "convert", "--quiet", "--jobs", "2", "--outdir", outdir, own[p], shared],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
            round_failures = 0
            for run in runs:
                _, errors = run.communicate()
                # A failed presentation is one line on standard error.
                round_failures += sum(1 for line in errors.splitlines() if line.startswith("kestrin convert: "))
                if run.returncode != 0 and round_failures == 0:
                    round_failures += 1
                    sys.stderr.write(errors)
                for line in errors.splitlines():
                    if line.startswith("kestrin convert: "):
                        sys.stderr.write(line + "\n")
            conversions += 2 * options.processes
            failed += round_failures
            print(f"round {round_ + 1}: {options.processes} processes, {round_failures} failed "
                  f"({time.monotonic() - started:.1f} s)", flush=True)
        print(f"{failed} of {conversions} conversions failed")
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
