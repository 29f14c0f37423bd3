import logging
import os
import shutil
import signal
import threading
import time

import pytest

from conftest import EXAMPLES, needs_office, pdf_pages

distributed = pytest.importorskip("distributed")

import kestrin.dask  # noqa: E402


def processes_mentioning(text):
    """Pids of the processes whose command line contains text."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                    if text.encode() in cmdline.read():
                        found.append(int(entry))
            except OSError:
                pass
    return found


@pytest.fixture
def decks(tmp_path):
    """A dozen small decks: copies of the examples under names of their own."""
    folder = tmp_path / "decks"
    folder.mkdir()
    sources = sorted(name for name in os.listdir(EXAMPLES) if name.endswith(".fodp"))
    made = []
    for i in range(12):
        source = sources[i % len(sources)]
        target = folder / ("deck%02d-%s" % (i + 1, source))
        shutil.copy(os.path.join(EXAMPLES, source), target)
        made.append((str(target), source))
    return made


@needs_office
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_convert_many_survives_a_worker_that_dies(tmp_path, decks, monkeypatch):
    # The workers' controls (and their offices' profiles) live here, so the
    # offices this test started can be found afterwards.
    private = tmp_path / "tmp"
    private.mkdir()
    monkeypatch.setenv("TMPDIR", str(private))
    outdir = tmp_path / "out"
    pages = {source: pdf_pages_of_source(tmp_path, source) for source in {source for _, source in decks}}

    done = []
    killed = {}

    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=logging.CRITICAL) as cluster, distributed.Client(cluster) as client:
        pids = client.run(os.getpid)

        def kill_a_busy_worker():
            # Once a few decks are done, the worker process converting one
            # of the others is killed in the middle of it.
            deadline = time.monotonic() + 120
            while not killed and time.monotonic() < deadline:
                if len(done) >= 3:
                    for address, keys in client.processing().items():
                        if keys and address in pids:
                            killed.update(address=address, pid=pids[address], keys=list(keys))
                            os.kill(pids[address], signal.SIGKILL)
                            break
                time.sleep(0.05)

        killer = threading.Thread(target=kill_a_busy_worker)
        killer.start()
        rows = kestrin.dask.convert_many(client, [deck for deck, _ in decks], outdir, format="pdf",
                                         progress=done.append)
        killer.join()

    assert killed, "no worker was killed"
    print("killed", killed, [(os.path.basename(row["deck"]), row["pid"], round(row["seconds"], 2)) for row in (
        rows.to_dict("records") if hasattr(rows, "to_dict") else rows)])
    rows = rows.to_dict("records") if hasattr(rows, "to_dict") else rows
    assert [row["deck"] for row in rows] == [deck for deck, _ in decks]
    assert all(row["ok"] for row in rows), [row["error"] for row in rows if not row["ok"]]

    # Every deck exactly once: one complete PDF each and nothing else,
    # no partial file of the conversion the kill cut short.
    expected = sorted(os.path.splitext(os.path.basename(deck))[0] + ".pdf" for deck, _ in decks)
    assert sorted(os.listdir(outdir)) == expected
    for row, (deck, source) in zip(rows, decks):
        assert row["output"] == str(outdir / (os.path.splitext(os.path.basename(deck))[0] + ".pdf"))
        assert row["pages"] == pages[source] == pdf_pages(row["output"])

    # The decks the dead worker had were converted by another process.
    cut_short = [row for row in rows if any(os.path.basename(row["deck"]) in key for key in killed["keys"])]
    assert cut_short and all(row["pid"] != killed["pid"] for row in cut_short)
    # Every deck was converted in a worker, none here. How the decks spread
    # over the workers, and whether the restarted one gets any, is up to the
    # scheduler and the machine's load.
    assert os.getpid() not in {row["pid"] for row in rows}

    # The workers' teardown closed their offices; the dead one's office
    # went with it. An office that quits may take its full grace and
    # terminate time on a busy machine: the wait ends as soon as they are gone.
    deadline = time.monotonic() + 120
    while processes_mentioning(str(private)) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert processes_mentioning(str(private)) == []


def pdf_pages_of_source(tmp_path, source):
    """Slides of an example deck, as its own conversion gives them."""
    return {"three-slides.fodp": 3}.get(source) or pdf_pages(
        kestrin.convert(os.path.join(EXAMPLES, source), tmp_path / (source + ".pdf"))["output"])


def test_options_are_checked_before_any_work(tmp_path):
    with pytest.raises(ValueError, match="unknown format"):
        kestrin.dask.convert_many(None, [], tmp_path, format="docx")
    with pytest.raises(ValueError, match="would both write"):
        kestrin.dask.convert_many(None, ["a/x.odp", "b/x.pptx"], tmp_path, format="pdf")
