#!/usr/bin/python3
"""kestrin serve under load, printed as ratios and figures of one run.

    bench/serve/serve_bench.py [--kestrin PATH] [--parts abcd] [--quick]

(a) one 20-slide deck posted to a running server with one warm office
    against a cold `soffice --headless --convert-to pdf` (its profile made
    beforehand), both pinned to the same two processors: the median time of
    each over the rounds, and their ratio (goal: at most 0.3x).
(b) throughput of 8 offices against 1 office, each server pinned to the
    same 8 processors, 8 clients posting the 20-slide deck (goal: at least
    6x; on a machine shared with other work the figure is lower).
(c) 64 concurrent clients posting 400 three-slide decks to 4 offices: p50
    and p99 latency, failed and lost jobs (goal: 0), and the server's
    resident memory after 100, 500 and 1,000 jobs (goal: flat from 500 on).
(d) (c) while one of the server's offices is killed every 5 s: every job
    either succeeds or gets a JSON error, and none waits past the server's
    time-out.

Every request goes to 127.0.0.1. Exits 1 when a goal of (c) or (d) is
missed (those are correctness, not speed).
"""

import argparse
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import requests

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))


def write_deck(path, slides):
    # The 20-slide deck of scripts/bench, written the same way.
    import importlib.machinery
    import importlib.util
    loader = importlib.machinery.SourceFileLoader("kestrin_bench", os.path.join(ROOT, "scripts", "bench"))
    spec = importlib.util.spec_from_loader("kestrin_bench", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    module.write_deck(path, slides)


def cpus(count):
    """The first `count` processors this process may use, as a taskset list."""
    allowed = sorted(os.sched_getaffinity(0))
    return ",".join(str(cpu) for cpu in allowed[:count])


class Server:
    def __init__(self, kestrin, work, offices, cpu_list, options=()):
        self.state = tempfile.mkdtemp(dir=work, prefix="state-")
        command = ["taskset", "-c", cpu_list, kestrin, "serve", "--listen", "127.0.0.1:0",
                   "--offices", str(offices), "--state-dir", self.state, "--restart-after", "0"] + list(options)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:\d+", line)
        if not match:
            raise RuntimeError("the server did not start: " + line)
        self.url = match.group(0)
        self.session = requests.Session()

    def post(self, deck, session=None, vector=False):
        fields = {"format": "pdf", "vector": "1"} if vector else {"format": "pdf"}
        with open(deck, "rb") as file:
            return (session or requests).post(self.url + "/convert", files={"file": (os.path.basename(deck), file)},
                                              data=fields, timeout=600)

    def rss_kib(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1))

    def offices(self):
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                    if (self.state + "/kestrin-serve-").encode() in cmdline.read():
                        found.append(int(pid))
            except OSError:
                pass
        return found

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=300)
        left = os.listdir(self.state)
        shutil.rmtree(self.state, ignore_errors=True)
        return status, left


def part_a(kestrin, work, rounds):
    deck = os.path.join(work, "deck20.fodp")
    two = cpus(2)
    server = Server(kestrin, work, 1, two)
    profile = "file://" + os.path.join(work, "soffice-profile")
    outdir = os.path.join(work, "soffice-out")
    soffice = ["taskset", "-c", two, "soffice", "-env:UserInstallation=" + profile, "--headless",
               "--convert-to", "pdf", "--outdir", outdir, deck]
    subprocess.run(soffice, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # makes the profile
    server.post(deck)  # the office has seen a deck like it
    server.post(deck, vector=True)
    served, vector, cold = [], [], []
    for _ in range(rounds):
        started = time.monotonic()
        answer = server.post(deck)
        served.append(time.monotonic() - started)
        assert answer.status_code == 200 and answer.headers.get("X-Kestrin-Pages") == "20", answer.text[:200]
        started = time.monotonic()
        answer = server.post(deck, vector=True)
        vector.append(time.monotonic() - started)
        assert answer.status_code == 200 and answer.headers.get("X-Kestrin-Pages") == "20", answer.text[:200]
        started = time.monotonic()
        subprocess.run(soffice, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cold.append(time.monotonic() - started)
    server.stop()
    a, v, b = statistics.median(served), statistics.median(vector), statistics.median(cold)
    print("(a) 20-slide deck, processors %s, median of %d: cold soffice %.2f s; server %.2f s: %.2fx, "
          "server with vector (the office's own PDF, as soffice makes) %.2f s: %.2fx (goal <= 0.3x)"
          % (two, rounds, b, a, a / b, v, v / b))


def throughput(kestrin, work, offices, cpu_list, deck, jobs):
    server = Server(kestrin, work, offices, cpu_list, ["--queue", str(jobs)])
    with ThreadPoolExecutor(8) as pool:
        list(pool.map(lambda _: server.post(deck), range(offices)))  # every office warm
        started = time.monotonic()
        answers = list(pool.map(lambda _: server.post(deck), range(jobs)))
        seconds = time.monotonic() - started
    server.stop()
    assert all(answer.status_code == 200 for answer in answers)
    return jobs / seconds


def part_b(kestrin, work, jobs):
    deck = os.path.join(work, "deck20.fodp")
    eight = cpus(8)
    one = throughput(kestrin, work, 1, eight, deck, max(4, jobs // 4))
    many = throughput(kestrin, work, 8, eight, deck, jobs)
    print("(b) processors %s: 8 offices %.2f decks/s, 1 office %.2f decks/s: %.2fx (goal >= 6x)"
          % (eight, many, one, many / one))


def load(server, deck, clients, jobs):
    """Posts `jobs` decks from `clients` threads; latencies and problems."""
    latencies, problems = [], []
    lock = threading.Lock()
    counter = iter(range(jobs))

    def client():
        session = requests.Session()
        while True:
            with lock:
                if next(counter, None) is None:
                    return
            started = time.monotonic()
            try:
                answer = server.post(deck, session)
                ok = answer.status_code == 200 and answer.content.startswith(b"%PDF")
                clear = ok or (answer.headers.get("Content-Type", "").startswith("application/json")
                               and "error" in answer.json())
            except requests.RequestException as error:
                ok, clear, answer = False, False, error
            elapsed = time.monotonic() - started
            with lock:
                latencies.append(elapsed)
                if not ok:
                    problems.append((getattr(answer, "status_code", None), clear, elapsed))

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return latencies, problems


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def part_c(kestrin, work, jobs, total):
    deck = os.path.join(ROOT, "examples", "three-slides.fodp")
    server = Server(kestrin, work, 4, cpus(8), ["--queue", "64"])
    load(server, deck, 64, 100)
    early = server.rss_kib()
    latencies, problems = load(server, deck, 64, jobs)
    middle = server.rss_kib()
    load(server, deck, 64, max(0, total - 100 - jobs))
    late = server.rss_kib()
    status, left = server.stop()
    print("(c) 64 clients, %d decks on 4 offices: p50 %.2f s, p99 %.2f s, %d failed, %d lost; "
          "server memory %.0f MiB after 100 jobs, %.0f MiB after %d, %.0f MiB after %d; exit %d, %d files left"
          % (jobs, percentile(latencies, 0.5), percentile(latencies, 0.99), len(problems), jobs - len(latencies),
             early / 1024, middle / 1024, 100 + jobs, late / 1024, total, status, len(left)))
    # Flat: the second half of the run adds (next to) nothing; the first
    # jobs grow the threads' heaps to their working size.
    return not problems and len(latencies) == jobs and late < middle * 1.1 + 16 * 1024 and status == 0 and not left


def part_d(kestrin, work, jobs):
    deck = os.path.join(ROOT, "examples", "three-slides.fodp")
    timeout = 30
    server = Server(kestrin, work, 4, cpus(8), ["--queue", "64", "--timeout", str(timeout)])
    done = threading.Event()
    kills = [0]

    def killer():
        while not done.wait(5):
            offices = server.offices()
            if offices:
                os.kill(random.choice(offices), signal.SIGKILL)
                kills[0] += 1

    thread = threading.Thread(target=killer)
    thread.start()
    latencies, problems = load(server, deck, 64, jobs)
    done.set()
    thread.join()
    status, left = server.stop()
    unclear = [p for p in problems if not p[1]]
    # A job waits its turn in the queue, then converts within the time-out:
    # nothing should come near twice the time-out.
    longest = max(latencies) if latencies else 0
    over = [latency for latency in latencies if latency > 2 * timeout]
    print("(d) the same with an office killed every 5 s (%d kills): %d of %d succeeded, %d clear errors, "
          "%d unclear, %d lost, longest wait %.1f s; exit %d, %d files left"
          % (kills[0], jobs - len(problems), jobs, len(problems) - len(unclear), len(unclear),
             jobs - len(latencies), longest, status, len(left)))
    return not unclear and not over and len(latencies) == jobs and status == 0 and not left


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kestrin", default=os.path.join(ROOT, "build", "bin", "kestrin"))
    parser.add_argument("--parts", default="abcd")
    parser.add_argument("--quick", action="store_true", help="fewer rounds and jobs")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kestrin-serve-bench-")
    ok = True
    try:
        write_deck(os.path.join(work, "deck20.fodp"), 20)
        if "a" in options.parts:
            part_a(options.kestrin, work, 2 if options.quick else 5)
        if "b" in options.parts:
            part_b(options.kestrin, work, 16 if options.quick else 32)
        if "c" in options.parts:
            ok = part_c(options.kestrin, work, 100 if options.quick else 400, 300 if options.quick else 1000) and ok
        if "d" in options.parts:
            ok = part_d(options.kestrin, work, 100 if options.quick else 400) and ok
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
