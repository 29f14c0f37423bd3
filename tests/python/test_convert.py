import os
import subprocess

import pytest

import kestrin
from conftest import example, needs_office, pdf_pages


@needs_office
def test_a_presentation_converts_to_a_valid_pdf(tmp_path):
    fractions = []
    result = kestrin.convert(example("three-slides.fodp"), tmp_path / "deck.pdf", format="pdf", dpi=96,
                             progress=fractions.append)
    assert result["pages"] == 3 and result["output"] == str(tmp_path / "deck.pdf")
    assert pdf_pages(str(tmp_path / "deck.pdf")) == 3
    assert fractions and fractions == sorted(fractions) and fractions[-1] == 1.0
    assert os.listdir(tmp_path) == ["deck.pdf"]


@needs_office
def test_one_converter_keeps_its_office_for_several_decks(tmp_path):
    with kestrin.Converter(format="tif", compression="ccitt4", dpi=72) as converter:
        first = converter.convert(example("three-slides.fodp"), tmp_path / "a.tif")
        second = converter.convert(example("presentation.fodp"), tmp_path / "b.tif")
        with pytest.raises(kestrin.ConvertError, match="cannot read the presentation"):
            converter.convert(tmp_path / "missing.odp", tmp_path / "c.tif")
    assert first["pages"] == 3 and second["pages"] >= 1
    info = subprocess.run(["tiffinfo", str(tmp_path / "a.tif")], check=True, capture_output=True, text=True).stdout
    assert info.count("CCITT Group 4") == 3
    assert sorted(os.listdir(tmp_path)) == ["a.tif", "b.tif"]


@needs_office
def test_slide_formats_write_a_folder(tmp_path):
    result = kestrin.convert(example("three-slides.fodp"), tmp_path / "slides", format="png")
    assert result["pages"] == 3
    assert sorted(os.listdir(tmp_path / "slides")) == ["Slide1.png", "Slide2.png", "Slide3.png"]


@pytest.mark.parametrize("options, message", [
    ({"format": "docx"}, "unknown format"),
    ({"format": "pdf", "dpi": 5}, "from 10 to 1200"),
    ({"format": "pdf", "compression": "lzw"}, "format tif only"),
    ({"format": "tif", "compression": "zip"}, "unknown compression"),
    ({"format": "png", "vector": True}, "format pdf only"),
    ({"format": "pdf", "vector": True, "dpi": 150}, "does not apply"),
])
def test_options_that_do_not_fit_are_value_errors(tmp_path, options, message):
    with pytest.raises(ValueError, match=message):
        kestrin.convert(example("three-slides.fodp"), tmp_path / "out", **options)


def test_a_failed_conversion_leaves_nothing(tmp_path):
    (tmp_path / "folder.pdf").mkdir()
    with pytest.raises(kestrin.ConvertError, match="it is a folder"):
        kestrin.convert(example("three-slides.fodp"), tmp_path / "folder.pdf")
    with pytest.raises(kestrin.ConvertError, match="No such file"):
        kestrin.convert(tmp_path / "nothing.odp", tmp_path / "x.pdf")
    assert os.listdir(tmp_path) == ["folder.pdf"]


class Stop(Exception):
    pass


def raising_at(first_fraction):
    """A progress callback that raises once the fraction reaches first_fraction."""
    def progress(fraction):
        if fraction >= first_fraction:
            raise Stop(fraction)
    return progress


@needs_office
@pytest.mark.parametrize("format, output", [("pdf", "deck.pdf"), ("png", "slides")])
def test_a_progress_callback_that_raises_leaves_no_output(tmp_path, format, output):
    target = tmp_path / output
    with kestrin.Converter(format=format) as converter:
        # At the first call, and at the last one (1.0), which comes before
        # the output is placed.
        for first_fraction in (0.0, 1.0):
            with pytest.raises(Stop):
                converter.convert(example("three-slides.fodp"), target, progress=raising_at(first_fraction))
            assert os.listdir(tmp_path) == []
        # An earlier file at the output stays as it was.
        if format == "pdf":
            target.write_bytes(b"the old file")
            with pytest.raises(Stop):
                converter.convert(example("three-slides.fodp"), target, progress=raising_at(1.0))
            assert target.read_bytes() == b"the old file"
            target.unlink()
        # The same converter converts again afterwards.
        assert converter.convert(example("three-slides.fodp"), target)["pages"] == 3
    assert os.listdir(tmp_path) == [output]


@needs_office
def test_a_vector_pdf_whose_progress_callback_raises_leaves_no_output(tmp_path):
    for first_fraction in (0.0, 1.0):
        with pytest.raises(Stop):
            kestrin.convert(example("three-slides.fodp"), tmp_path / "deck.pdf", vector=True,
                            progress=raising_at(first_fraction))
    assert os.listdir(tmp_path) == []
