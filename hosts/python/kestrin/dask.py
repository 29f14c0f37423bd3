"""Batch conversions on Dask distributed: one warm office per worker process.

    from distributed import Client
    import kestrin.dask

    client = Client("tcp://scheduler:8786")          # or Client(LocalCluster(...))
    table = kestrin.dask.convert_many(client, decks, "out/", format="pdf")

Each worker process keeps one kestrin.Converter (one control, one office)
through a worker plugin: it is made for the first deck the worker gets,
kept for the next ones and closed, with its office, when the worker closes
(the plugin's teardown). Every deck is a task of its own, so the scheduler
gives it to a worker that is free. When a worker dies, the scheduler gives
its decks to another worker; a deck whose conversion raised is retried
(retries=). Output is atomic: a deck is converted into a temporary name in
outdir (".NAME.EXT.<id>.part") and renamed to NAME.EXT when it is complete,
so outdir never holds a partial output under its final name, and partial
files left by a worker that died are removed before convert_many returns.

With servers=[URL, ...] the workers start no office: each deck is sent to
one of those `kestrin serve` servers (in turn) through kestrin.Client, and
the workers may run as many threads as the servers have offices.

Workers should run one thread each (dask worker --nthreads 1, or
LocalCluster(threads_per_worker=1)): a worker's conversions share its one
office and run one at a time.
"""

import os
import socket
import threading
import time
import uuid

try:
    import distributed
    from distributed import WorkerPlugin
except ImportError as error:
    raise ImportError("kestrin.dask needs Dask distributed, which is not installed for %s "
                      "(Debian: python3-distributed)" % __import__("sys").executable,
                      name="distributed") from error

import kestrin

PLUGIN_NAME = "kestrin-converter"
_PART = ".part"


class ConverterPlugin(WorkerPlugin):
    """Keeps one kestrin.Converter per worker process for the settings given."""

    name = PLUGIN_NAME

    def __init__(self, format="pdf", dpi=None, compression=None, vector=False):
        self.settings = {"format": format, "dpi": dpi, "compression": compression, "vector": vector}
        self._converter = None
        self._lock = threading.Lock()
        self.conversions = 0

    def __getstate__(self):
        return {"settings": self.settings}

    def __setstate__(self, state):
        self.__init__(**state["settings"])

    def setup(self, worker):
        self.worker = worker

    def teardown(self, worker):
        with self._lock:
            if self._converter is not None:
                self._converter.close()
                self._converter = None

    def convert(self, deck, output):
        """Converts on this worker's converter, made on first use."""
        with self._lock:
            if self._converter is None:
                self._converter = kestrin.Converter(**self.settings)
            result = self._converter.convert(deck, output)
            self.conversions += 1
            return result


def _plugin():
    worker = distributed.get_worker()
    plugin = worker.plugins.get(PLUGIN_NAME)
    if plugin is None:
        raise RuntimeError("the kestrin worker plugin is not registered on %s" % worker.address)
    return plugin


def output_name(deck, format):
    """The output a deck gets in outdir: NAME.pdf, NAME.tif, or the folder NAME."""
    name = os.path.splitext(os.path.basename(os.fspath(deck)))[0]
    return name + "." + format if format in ("pdf", "tif") else name


def _convert_task(deck, output):
    """Runs on a worker: one deck into a temporary name, then renamed into place."""
    plugin = _plugin()
    folder, name = os.path.split(output)
    partial = os.path.join(folder, ".%s.%s%s" % (name, uuid.uuid4().hex, _PART))
    started = time.monotonic()
    row = {
        "deck": deck, "output": output, "ok": False, "pages": 0, "seconds": 0.0,
        "worker": plugin.worker.address, "pid": os.getpid(), "host": socket.gethostname(), "error": None,
    }
    try:
        result = plugin.convert(deck, partial)
        if os.path.isdir(partial):
            _replace_folder(partial, output)
        else:
            os.replace(partial, output)
        row["ok"] = True
        row["pages"] = result["pages"]
    except kestrin.ConvertError as error:
        # The deck itself failed: no retry would help.
        row["error"] = str(error)
    finally:
        _remove(partial)
    row["seconds"] = time.monotonic() - started
    return row


def _server_task(deck, output, url, token, settings):
    """Runs on a worker: one deck converted on a server, written into place."""
    folder, name = os.path.split(output)
    partial = os.path.join(folder, ".%s.%s%s" % (name, uuid.uuid4().hex, _PART))
    started = time.monotonic()
    worker = distributed.get_worker()
    row = {
        "deck": deck, "output": output, "ok": False, "pages": 0, "seconds": 0.0,
        "worker": worker.address, "pid": os.getpid(), "host": socket.gethostname(), "error": None,
        "server": url,
    }
    try:
        with kestrin.Client(url, token=token) as client:
            result = client.convert(deck, partial, **settings)
        if os.path.isdir(partial):
            _replace_folder(partial, output)
        else:
            os.replace(partial, output)
        row["ok"] = True
        row["pages"] = result["pages"]
    except kestrin.ConvertError as error:
        row["error"] = str(error)
    finally:
        _remove(partial)
    row["seconds"] = time.monotonic() - started
    return row


def _replace_folder(partial, output):
    # A folder cannot be renamed over a full one: the old one goes aside
    # first, so the output is the old folder or the whole new one.
    if not os.path.exists(output):
        os.rename(partial, output)
        return
    aside = partial + ".old"
    os.rename(output, aside)
    os.rename(partial, output)
    _remove(aside)


def _remove(path):
    import shutil
    try:
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)
    except FileNotFoundError:
        pass


def _sweep(outdir):
    """Removes the partial outputs of conversions that did not finish."""
    for entry in os.listdir(outdir):
        if entry.startswith(".") and (entry.endswith(_PART) or entry.endswith(_PART + ".old")):
            _remove(os.path.join(outdir, entry))


def _table(rows):
    try:
        import pandas
    except ImportError:
        return rows
    return pandas.DataFrame(rows, columns=list(rows[0].keys()) if rows else None)


def convert_many(client, decks, outdir, format="pdf", dpi=None, compression=None, vector=False,
                 retries=2, progress=None, servers=None, token=None):
    """Converts every deck into outdir on the client's workers.

    Returns one row per deck, in the order given, as a pandas DataFrame when
    pandas is installed, else as a list of dicts: deck, output, ok, pages,
    seconds (on the worker), worker (its address), pid, host and error (None
    when ok). A deck that fails gives a row with ok False; convert_many
    itself raises only for arguments that do not fit (ValueError). progress,
    when given, is called with each row as it completes. servers, a list of
    `kestrin serve` URLs, converts there instead of in the workers (token,
    when the servers need one); the rows then name their server too.
    """
    kestrin.Converter(format=format, dpi=dpi, compression=compression, vector=vector)  # checks the options
    decks = [os.path.abspath(os.fspath(deck)) for deck in decks]
    outdir = os.path.abspath(os.fspath(outdir))
    os.makedirs(outdir, exist_ok=True)
    outputs = [os.path.join(outdir, output_name(deck, format)) for deck in decks]
    seen = {}
    for deck, output in zip(decks, outputs):
        if output in seen:
            raise ValueError("'%s' and '%s' would both write '%s'" % (seen[output], deck, output))
        seen[output] = deck

    batch = uuid.uuid4().hex[:8]
    if servers:
        servers = [servers] if isinstance(servers, str) else list(servers)
        settings = {"format": format, "dpi": dpi, "compression": compression, "vector": vector}
        futures = [
            client.submit(_server_task, deck, output, servers[i % len(servers)], token, settings,
                          key="kestrin-%s-%d-%s" % (batch, i, os.path.basename(deck)), pure=False, retries=retries)
            for i, (deck, output) in enumerate(zip(decks, outputs))
        ]
    else:
        client.register_worker_plugin(
            ConverterPlugin(format=format, dpi=dpi, compression=compression, vector=vector), name=PLUGIN_NAME)
        futures = [
            client.submit(_convert_task, deck, output, key="kestrin-%s-%d-%s" % (batch, i, os.path.basename(deck)),
                          pure=False, retries=retries)
            for i, (deck, output) in enumerate(zip(decks, outputs))
        ]
    index = {future.key: i for i, future in enumerate(futures)}
    rows = [None] * len(futures)
    for future in distributed.as_completed(futures):
        i = index[future.key]
        try:
            rows[i] = future.result()
        except Exception as error:  # the task failed on every try, or its workers kept dying
            rows[i] = {
                "deck": decks[i], "output": outputs[i], "ok": False, "pages": 0, "seconds": 0.0,
                "worker": None, "pid": None, "host": None, "error": "%s: %s" % (type(error).__name__, error),
            }
            if servers:
                rows[i]["server"] = servers[i % len(servers)]
        if progress is not None:
            progress(rows[i])
    _sweep(outdir)
    return _table(rows)
