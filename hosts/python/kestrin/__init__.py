"""Kestrin for Python: the image control and the presentation converter.

    import kestrin, numpy

    control = kestrin.Control()              # a headless control, client 640 x 480
    control.LoadImage("scan.tif")            # every member by its name ...
    control.xtextsize = 24                   # ... in any case, as the dispatcher finds them
    print(control.GetWidth(), control.XTextSize)
    pixels = control.image                   # numpy (height, width, channels), BGR(A), no copy
    control.on("Processing", lambda current, maximum: print(current, maximum))
    control.ConvertToMultipagePDF("deck.pptx", "/tmp/deck")
    control.close()                          # or: with kestrin.Control() as control: ...

    kestrin.convert("deck.odp", "deck.pdf", format="pdf", dpi=150)

Members: the properties and methods of the control's dispatch interface
(kestrin.MEMBERS) are attributes of a Control. Names are looked up with the
control's GetIDsOfNames, so any case works; reading a property calls its
get, assigning it its put, and a method is a callable taking the declared
parameters in order. Arguments are converted by the dispatcher itself:
bool, int, float, str (and os.PathLike) travel as they are and the
dispatcher coerces them to the declared types as automation does (a str
"12" is a fine short, 1e10 for a long is DISP_E_OVERFLOW, "abc" for a long
DISP_E_TYPEMISMATCH); None travels as an empty value. OLE_COLOR values read
as unsigned numbers (0x8000000F), and are accepted that way.

Errors: a failing call raises AutomationError, whose name is the result
code's name ("DISP_E_TYPEMISMATCH"), code its value (0x80020005), member
the member called, argument the 0-based position of a bad argument (type
mismatch, overflow) and, for DISP_E_EXCEPTION, description, source, scode
what the member reported. An unknown name raises UnknownNameError, which is
both an AutomationError (DISP_E_UNKNOWNNAME) and an AttributeError.

Events: control.on(event, handler) connects a callable to an event of the
event interface (kestrin.EVENTS: "Processing" with (current, maximum),
"Complete" with none, ...), by name in any case; it returns the handler, so
it also serves as a decorator (@control.on("Complete")). Handlers run on the
thread that made the call firing the event, while the call runs; an
exception a handler raises is raised from that call once it returns.
control.off(event, handler) disconnects one, control.off(event) all.

The image: control.image is the working image as a read-only NumPy array
(None without an image) of shape (height, width, channels), dtype uint8,
in the bitmap's own byte order: BGR for 24-bit images, BGRA for 32-bit ones
(control.image_view().order says which). It shares the control's pixel
memory; no copy is made. It is a snapshot: an edit after it gives the
control new pixels and leaves the array as it was. Images in formats of
other widths (indexed, 16- or 48-bit) are converted to BGRA for the view,
which is then a copy (image_view().copied). The view keeps the control
object alive.

Calls run without the GIL; a control serves one call at a time. After each
call the window's pending paint runs, as a message loop would, so the
pixel queries (GetPixelColor ...) read the painted window.
"""

import os
import sys
import time

from ._version import __version__, built_for_python


def _why_not_loaded(error):
    running = "%d.%d" % sys.version_info[:2]
    if running != built_for_python:
        return ("kestrin %s was built for Python %s, and this is Python %s (%s); run it with that "
                "interpreter (Debian's python3-kestrin: /usr/bin/python3)"
                % (__version__, built_for_python, running, sys.executable))
    return ("kestrin's compiled module _kestrin does not load (%s); it needs the Kestrin library "
            "of the same build (Debian: the packages python3-kestrin and libkestrin1)" % error)


try:
    from ._kestrin import AutomationError, UnknownNameError, ImageView, MEMBERS, EVENTS
    from ._kestrin import _Control
except ImportError as error:
    raise ImportError(_why_not_loaded(error), name=__name__) from error
try:
    from ._kestrin import _Converter
except ImportError:
    # Built against the installed library alone (pyproject.toml): the
    # converter of `kestrin convert` is not in the module.
    _Converter = None

__all__ = [
    "__version__", "AutomationError", "UnknownNameError", "ConvertError", "Control", "Converter", "Client", "ImageView",
    "convert", "MEMBERS", "EVENTS", "FORMATS",
]

# The formats of kestrin.convert, as `kestrin convert --format` names them.
FORMATS = ("pdf", "tif", "jpg", "png", "bmp", "gif", "emf", "wmf", "tif-pages")

_METHOD = 1
_GET = 2
_PUT = 4


class ConvertError(RuntimeError):
    """A presentation could not be converted; the message says why."""


class _Method:
    """A method of the interface bound to one control."""

    __slots__ = ("_control", "_id", "__name__")

    def __init__(self, control, dispid, name):
        self._control = control
        self._id = dispid
        self.__name__ = name

    def __call__(self, *arguments):
        return self._control._invoke(self._id, _METHOD, *arguments)

    def __repr__(self):
        return "<kestrin method %s>" % self.__name__


class Control(_Control):
    """A control in a headless window of the given client size."""

    def __init__(self, width=640, height=480, *, echo_messages=False):
        super().__init__(width, height, echo_messages)

    def __getattr__(self, name):
        # Only names the class does not have reach here.
        if name.startswith("_"):
            raise AttributeError(name)
        member, dispid, kind, _ = self._lookup(name)
        if kind == "property":
            return self._invoke(dispid, _GET)
        return _Method(self, dispid, member)

    def __setattr__(self, name, value):
        if name.startswith("_") or hasattr(type(self), name):
            object.__setattr__(self, name, value)
            return
        member, dispid, _, _ = self._lookup(name)
        self._invoke(dispid, _PUT, value)

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(MEMBERS))

    def invoke(self, name, *arguments, kind="method"):
        """Calls a member by name with an explicit kind: "method", "get" or "put"."""
        kinds = {"method": _METHOD, "get": _GET, "put": _PUT}
        if kind not in kinds:
            raise ValueError("kind is 'method', 'get' or 'put'")
        return self._invoke(self._dispid(name), kinds[kind], *arguments)

    def on(self, event, handler=None):
        """Connects a callable to an event; without one, a decorator that does."""
        if handler is None:
            return lambda function: self.on_event(event, function)
        return self.on_event(event, handler)

    def off(self, event, handler=None):
        """Disconnects a handler of an event, or all of them; False when it was not connected."""
        return self.off_event(event, handler)

    @property
    def image(self):
        """The working image as a read-only NumPy array, or None without one."""
        view = self.image_view()
        if view is None:
            return None
        try:
            import numpy
        except ImportError as error:
            raise ImportError("Control.image is a NumPy array, and NumPy is not installed for %s "
                              "(Debian: python3-numpy; or use image_view(), a buffer)"
                              % sys.executable, name="numpy") from error
        return numpy.asarray(view)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def __repr__(self):
        if self.closed:
            return "<kestrin.Control closed>"
        return "<kestrin.Control %dx%d>" % self.client_size


def _check_presentation(path):
    try:
        mode = os.stat(path).st_mode
    except OSError as error:
        return "cannot read the presentation '%s': %s" % (path, error.strerror)
    import stat
    if stat.S_ISDIR(mode):
        return "cannot read the presentation '%s': it is a folder" % path
    if not stat.S_ISREG(mode) or not os.access(path, os.R_OK):
        return "cannot read the presentation '%s': Permission denied" % path
    return None


def _check_output(output, multipage):
    if not multipage:
        if os.path.exists(output) and not os.path.isdir(output):
            return "cannot write '%s': it is not a folder" % output
        return None
    parent = os.path.dirname(os.path.abspath(output))
    if not os.path.isdir(parent) or not os.access(parent, os.W_OK):
        return "cannot write '%s': the folder %s is not writable" % (output, parent)
    if os.path.isdir(output):
        return "cannot write '%s': it is a folder" % output
    return None


class Converter:
    """The converter of `kestrin convert`: one control and one warm office
    for every presentation it converts, one at a time.

    format is one of FORMATS; dpi the resolution of slide images and of the
    pages of pdf and tif (default 96); compression the page compression of
    tif ("lzw" default, "ccitt3", "ccitt4", "rle", "none"); vector=True makes
    the PDF with the office's own export (text stays text).
    """

    def __init__(self, format="pdf", dpi=None, compression=None, vector=False):
        if _Converter is None:
            raise ImportError("this kestrin module was built against the installed library alone "
                              "(pip install), which leaves the converter out; the converter is in "
                              "Debian's python3-kestrin and in the module the tree's CMake build makes")
        self._converter = _Converter(format, dpi, compression, vector)
        self.format = format
        self.settings = {"format": format, "dpi": dpi, "compression": compression, "vector": vector}

    @property
    def multipage(self):
        """True when the output is one file (pdf, tif), else a folder of slide files."""
        return self._converter.multipage

    def convert(self, presentation, output, progress=None):
        """Converts one presentation into output (a file, or a folder for the
        slide formats). Output is all or nothing. Returns a dict with output,
        pages, seconds and summary; raises ConvertError when it fails.
        progress, when given, is called with the fraction done (0 to 1), the
        last time before the output is placed; an exception it raises
        abandons the conversion, leaves no output (an earlier file at output
        stays as it was) and is raised from this call."""
        presentation = os.fspath(presentation)
        output = os.fspath(output)
        problem = _check_presentation(presentation) or _check_output(output, self.multipage)
        if problem:
            raise ConvertError(problem)
        started = time.monotonic()
        result = self._converter.convert(presentation, output, progress)
        if not result["ok"]:
            raise ConvertError("%s: %s" % (presentation, result["error"]))
        return {
            "output": output,
            "pages": result["pages"],
            "seconds": time.monotonic() - started,
            "summary": result["summary"],
        }

    def close(self):
        """Ends the office; the converter starts a new one when used again."""
        self._converter.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False


def convert(deck, output, format="pdf", dpi=None, compression=None, vector=False, progress=None):
    """Converts one presentation as `kestrin convert` does: into one PDF or
    multipage TIFF file, or into a folder of slide files (format jpg, png,
    bmp, gif, emf, wmf, tif-pages). See Converter for the options. Returns a
    dict with output, pages, seconds and summary; raises ConvertError when
    the conversion fails and ValueError for options that do not fit."""
    with Converter(format=format, dpi=dpi, compression=compression, vector=vector) as converter:
        return converter.convert(deck, output, progress=progress)


# The client of `kestrin serve` (kestrin/client.py).
from .client import Client  # noqa: E402
