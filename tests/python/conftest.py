import os
import shutil
import subprocess
import sys

import pytest

SOURCE_DIR = os.environ.get("KESTRIN_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
CORPUS_DIR = os.environ.get("KESTRIN_CORPUS_DIR", os.path.join(SOURCE_DIR, "tests", "data"))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")

sys.path.insert(0, os.path.dirname(__file__))


def example(name):
    return os.path.join(EXAMPLES, name)


def corpus(*parts):
    return os.path.join(CORPUS_DIR, *parts)


def pdf_pages(path):
    """Checks a PDF with qpdf and answers its page count."""
    subprocess.run(["qpdf", "--check", path], check=True, capture_output=True)
    shown = subprocess.run(["qpdf", "--show-npages", path], check=True, capture_output=True, text=True)
    return int(shown.stdout)


@pytest.fixture
def control():
    import kestrin
    with kestrin.Control() as made:
        yield made


needs_office = pytest.mark.skipif(
    shutil.which("soffice") is None and not os.environ.get("KESTRIN_SOFFICE"), reason="LibreOffice is not installed")
