#!/usr/bin/env python3
"""Decks per minute of kestrin.dask.convert_many on a LocalCluster of 1, 2, 4
and 8 worker processes (one thread, one office each).

    PYTHONPATH=build/python python3 bench/python/dask_bench.py [--decks N] [--workers 1,2,4,8]

The decks are copies of examples/*.fodp. Each size first converts one deck
per worker so that every office is up, then times the batch: the figure is
the warm throughput. It also prints the cold time (cluster start, offices
starting, the whole batch) for comparison.
"""

import argparse
import logging
import os
import shutil
import sys
import tempfile
import time
import warnings

import distributed

import kestrin.dask

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")


def make_decks(folder, count):
    sources = sorted(name for name in os.listdir(EXAMPLES) if name.endswith(".fodp"))
    decks = []
    for i in range(count):
        source = sources[i % len(sources)]
        target = os.path.join(folder, "deck%03d-%s" % (i, source))
        shutil.copy(os.path.join(EXAMPLES, source), target)
        decks.append(target)
    return decks


def rows_of(table):
    return table.to_dict("records") if hasattr(table, "to_dict") else table


def run(workers, decks, work):
    outdir = os.path.join(work, "out-%d" % workers)
    started = time.monotonic()
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=logging.CRITICAL) as cluster, distributed.Client(cluster) as client:
        # One deck per worker first, so that each has its office up.
        warm = rows_of(kestrin.dask.convert_many(client, decks[:workers], outdir + "-warm"))
        cold = time.monotonic() - started
        began = time.monotonic()
        rows = rows_of(kestrin.dask.convert_many(client, decks, outdir))
        seconds = time.monotonic() - began
    failed = [row for row in rows + warm if not row["ok"]]
    if failed:
        raise SystemExit("failed: %s" % failed[0]["error"])
    pages = sum(row["pages"] for row in rows)
    return len(rows) / seconds * 60, pages / seconds * 60, seconds, cold


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--decks", type=int, default=48)
    parser.add_argument("--workers", default="1,2,4,8")
    options = parser.parse_args()
    warnings.simplefilter("ignore", DeprecationWarning)
    with tempfile.TemporaryDirectory(prefix="kestrin-dask-bench-") as work:
        decks = make_decks(work, options.decks)
        print("%d decks, %d cores" % (len(decks), os.cpu_count()))
        print("%8s %14s %14s %10s %16s" % ("workers", "decks/minute", "pages/minute", "seconds", "warm-up seconds"))
        for workers in (int(n) for n in options.workers.split(",")):
            per_minute, pages_per_minute, seconds, cold = run(workers, decks, work)
            print("%8d %14.1f %14.1f %10.2f %16.2f" % (workers, per_minute, pages_per_minute, seconds, cold))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
