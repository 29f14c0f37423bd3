"""The clients of `kestrin serve`: `kestrin convert --server`, kestrin.Client
and the server route of kestrin.dask.convert_many, against one real server.

KESTRIN_COMMAND names the kestrin program, KESTRIN_SOURCE_DIR the sources.
"""

import os
import shutil
import subprocess
import tempfile

import pytest

import kestrin
from conftest import running_server

COMMAND = os.environ.get("KESTRIN_COMMAND", "kestrin")
SOURCES = os.environ.get("KESTRIN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DECK = os.path.join(SOURCES, "examples", "three-slides.fodp")
OTHER_DECK = os.path.join(SOURCES, "examples", "presentation.fodp")


@pytest.fixture(scope="module")
def folder():
    path = tempfile.mkdtemp(prefix="kestrin-clients-test-")
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture(scope="module")
def server(folder):
    with running_server(folder, offices=2) as url:
        yield url


@pytest.fixture(scope="module")
def local(folder):
    """What a local `kestrin convert` writes, to compare with."""
    outdir = os.path.join(folder, "local")
    subprocess.run([COMMAND, "convert", "-q", "--outdir", outdir, DECK], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([COMMAND, "convert", "-q", "--format", "png", "--outdir", outdir, DECK], check=True,
                   stdout=subprocess.DEVNULL)
    return outdir


def read(path):
    with open(path, "rb") as file:
        return file.read()


def test_kestrin_convert_with_a_server_writes_what_a_local_one_does(server, local, folder):
    outdir = os.path.join(folder, "remote")
    run = subprocess.run([COMMAND, "convert", "--server", server, "--outdir", outdir, DECK, OTHER_DECK],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert "2 of 2 presentations converted" in run.stdout
    assert read(os.path.join(outdir, "three-slides.pdf")) == read(os.path.join(local, "three-slides.pdf"))

    environment = dict(os.environ, KESTRIN_SERVER=server)
    run = subprocess.run([COMMAND, "convert", "-q", "--format", "png", "--outdir", outdir, DECK],
                         capture_output=True, text=True, env=environment)
    assert run.returncode == 0, run.stderr
    names = sorted(os.listdir(os.path.join(outdir, "three-slides")))
    assert names == ["Slide1.png", "Slide2.png", "Slide3.png"]
    for name in names:
        assert read(os.path.join(outdir, "three-slides", name)) == read(os.path.join(local, "three-slides", name))

    broken = os.path.join(folder, "broken.pptx")
    with open(broken, "w") as file:
        file.write("not a presentation")
    run = subprocess.run([COMMAND, "convert", "--server", server, broken, os.path.join(folder, "broken.pdf")],
                         capture_output=True, text=True)
    assert run.returncode == 1
    assert "'broken.pptx'" in run.stderr
    assert not os.path.exists(os.path.join(folder, "broken.pdf"))


def test_the_python_client_converts_and_raises_the_servers_message(server, local, folder):
    seen = []
    with kestrin.Client(server) as client:
        assert client.health()
        output = os.path.join(folder, "client.pdf")
        result = client.convert(DECK, output, progress=seen.append)
        assert result["pages"] == 3
        assert read(output) == read(os.path.join(local, "three-slides.pdf"))
        assert seen and seen[-1] == 1.0
        slides = os.path.join(folder, "client-slides")
        assert client.convert(DECK, slides, format="png")["pages"] == 3
        assert sorted(os.listdir(slides)) == ["Slide1.png", "Slide2.png", "Slide3.png"]
        broken = os.path.join(folder, "client-broken.pptx")
        with open(broken, "w") as file:
            file.write("not a presentation")
        with pytest.raises(kestrin.ConvertError, match="'client-broken.pptx': the office cannot open"):
            client.convert(broken, os.path.join(folder, "client-broken.pdf"))
        assert not os.path.exists(os.path.join(folder, "client-broken.pdf"))
        with pytest.raises(ValueError):
            client.convert(DECK, output, format="png", compression="lzw")
        assert "kestrin_conversions_total" in client.metrics()


def test_convert_many_sends_the_decks_to_the_servers(server, folder):
    distributed = pytest.importorskip("distributed")
    import kestrin.dask
    outdir = os.path.join(folder, "dask")
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        rows = kestrin.dask.convert_many(client, [DECK, OTHER_DECK], outdir, servers=[server])
    rows = rows.to_dict("records") if hasattr(rows, "to_dict") else rows
    assert [row["ok"] for row in rows] == [True, True], rows
    assert [row["server"] for row in rows] == [server, server]
    assert sorted(os.listdir(outdir)) == ["presentation.pdf", "three-slides.pdf"]
