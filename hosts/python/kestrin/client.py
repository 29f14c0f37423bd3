"""A client of `kestrin serve`: conversions on a running server.

    import kestrin

    client = kestrin.Client("http://127.0.0.1:8720", token=None)
    client.convert("deck.pptx", "deck.pdf")                 # one file
    client.convert("deck.pptx", "slides/", format="png")    # a folder of slide files

The output is written as kestrin.convert writes it: a multipage file (pdf,
tif) or a folder of slide files, all or nothing. Errors the server answers
raise kestrin.ConvertError with its message; options that do not fit raise
ValueError before anything is sent.
"""

import io
import json
import os
import shutil
import tempfile
import time
import zipfile

try:
    import requests
except ImportError:  # only Client needs it
    requests = None

FORMATS = ("pdf", "tif", "jpg", "png", "bmp", "gif", "emf", "wmf", "tif-pages")
_MULTIPAGE = ("pdf", "tif")


class Client:
    """One server, at url ("http://host:port"); token is sent as a Bearer
    token when given. timeout is the longest wait for one answer, in seconds."""

    def __init__(self, url, token=None, timeout=3600):
        if requests is None:
            raise ImportError("kestrin.Client needs the requests package (python3-requests)")
        self.url = url.rstrip("/")
        self.timeout = timeout
        self._session = requests.Session()
        if token:
            self._session.headers["Authorization"] = "Bearer " + token

    def health(self):
        """True when the server has an office that can convert."""
        try:
            return self._session.get(self.url + "/health", timeout=30).status_code == 200
        except requests.RequestException:
            return False

    def metrics(self):
        """The server's Prometheus metrics, as text."""
        answer = self._session.get(self.url + "/metrics", timeout=30)
        self._raise_for(answer, None)
        return answer.text

    def convert(self, deck, output, format="pdf", dpi=None, compression=None, vector=False, progress=None):
        """Converts deck on the server into output. Returns a dict with
        output, pages, seconds and summary, like kestrin.convert. progress,
        when given, is called with the fraction done (0 to 1) from the job's
        events."""
        from . import ConvertError
        deck = os.fspath(deck)
        output = os.fspath(output)
        if format not in FORMATS:
            raise ValueError("unknown format '%s' (%s)" % (format, ", ".join(FORMATS)))
        if compression is not None and format != "tif":
            raise ValueError("compression applies to format tif only")
        if vector and format != "pdf":
            raise ValueError("vector applies to format pdf only")
        if vector and dpi is not None:
            raise ValueError("dpi does not apply to vector")
        fields = {"format": format}
        if dpi is not None:
            fields["dpi"] = str(dpi)
        if compression is not None:
            fields["compression"] = compression
        if vector:
            fields["vector"] = "1"
        started = time.monotonic()
        try:
            with open(deck, "rb") as file:
                answer = self._session.post(self.url + "/jobs", data=fields,
                                            files={"file": (os.path.basename(deck), file)}, timeout=self.timeout)
        except OSError as error:
            if isinstance(error, requests.RequestException):
                raise ConvertError("%s: the server did not answer (%s)" % (deck, error)) from None
            raise ConvertError("cannot read the presentation '%s': %s" % (deck, error.strerror)) from None
        self._raise_for(answer, deck)
        job = answer.json()["id"]
        try:
            self._follow(job, progress)
            result = self._session.get("%s/jobs/%s/result" % (self.url, job), timeout=self.timeout)
            self._raise_for(result, deck)
            if format in _MULTIPAGE:
                pages = int(result.headers.get("X-Kestrin-Pages", "0"))
                _write_file(result.content, output)
                summary = "%d %s -> %s" % (pages, "page" if pages == 1 else "pages", output)
            else:
                pages = _write_slides(result.content, output)
                kind = "TIF" if format == "tif-pages" else format.upper()
                summary = "%d %s %s -> %s" % (pages, kind, "file" if pages == 1 else "files",
                                             output if output.endswith("/") else output + "/")
        finally:
            try:
                self._session.delete("%s/jobs/%s" % (self.url, job), timeout=30)
            except requests.RequestException:
                pass
        return {"output": output, "pages": pages, "seconds": time.monotonic() - started, "summary": summary}

    def _follow(self, job, progress):
        with self._session.get("%s/jobs/%s/events" % (self.url, job), stream=True, timeout=self.timeout) as events:
            self._raise_for(events, None)
            name = None
            for line in events.iter_lines(decode_unicode=True):
                if line.startswith("event: "):
                    name = line[7:]
                elif line.startswith("data: ") and name == "Processing" and progress is not None:
                    progress(json.loads(line[6:]).get("progress", 0.0))
                elif line.startswith("data: ") and name == "Complete":
                    if progress is not None and json.loads(line[6:]).get("state") == "done":
                        progress(1.0)
                    return

    @staticmethod
    def _raise_for(answer, deck):
        from . import ConvertError
        if answer.status_code < 400:
            return
        try:
            message = answer.json().get("error") or answer.reason
        except ValueError:
            message = "%d %s" % (answer.status_code, answer.reason)
        raise ConvertError("%s: %s" % (deck, message) if deck else message)

    def close(self):
        self._session.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False


def _write_file(content, output):
    folder = os.path.dirname(os.path.abspath(output))
    handle, partial = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(output) + ".")
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(content)
        os.chmod(partial, 0o666 & ~_umask())
        os.replace(partial, output)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def _write_slides(content, output):
    from . import ConvertError
    existed = os.path.isdir(output)
    os.makedirs(output, exist_ok=True)
    staging = tempfile.mkdtemp(dir=output, prefix=".kestrin-")
    try:
        with zipfile.ZipFile(io.BytesIO(content)) as archive:
            names = archive.namelist()
            # Plain names only: nothing lands outside the folder.
            if not names or any("/" in name or name.startswith(".") for name in names):
                raise ConvertError("the server's ZIP file does not hold slide files only")
            archive.extractall(staging)
        for name in names:
            os.replace(os.path.join(staging, name), os.path.join(output, name))
        return len(names)
    except ConvertError:
        if not existed:
            shutil.rmtree(output, ignore_errors=True)
        raise
    finally:
        shutil.rmtree(staging, ignore_errors=True)


def _umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask
