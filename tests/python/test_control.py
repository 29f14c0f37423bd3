import gc
import os
import weakref

import numpy as np
import pytest

import kestrin
from bmpfile import read_bmp, write_bmp
from conftest import corpus, example, needs_office


def random_image(height, width, seed=7):
    return np.random.default_rng(seed).integers(0, 256, (height, width, 3), dtype=np.uint8)


# ---- members by name ----

@pytest.mark.parametrize("written_as, read_as, value, expected", [
    ("XTextSize", "xtextsize", 24, 24),
    ("XTEXTSIZE", "XTextSize", "31", 31),          # the dispatcher's own coercion from text
    ("xzoomvalue", "XZoomValue", 2, 2.0),
    ("XShowBorder", "xshowborder", True, True),
    ("xshowborder", "XSHOWBORDER", 0, False),
    ("XJpegQuality", "xJpegQuality", 55.4, 55),      # double to long rounds
    ("XTextFont", "xtextfont", "DejaVu Sans", "DejaVu Sans"),
    ("BackColor", "backcolor", 0x8000000F, 0x8000000F),  # a system colour, unsigned both ways
    ("xtextcolor", "XTextColor", 0x00FF8040, 0x00FF8040),
])
def test_properties_are_read_and_written_by_any_case(control, written_as, read_as, value, expected):
    setattr(control, written_as, value)
    got = getattr(control, read_as)
    assert got == expected and type(got) is type(expected)


def test_methods_are_callables_with_results(control, tmp_path):
    assert control.GetWidth() == 0
    path = tmp_path / "small.bmp"
    write_bmp(path, random_image(23, 37))
    control.loadimage(path)                          # a path-like argument
    assert (control.GetWidth(), control.getheight(), control.GETWIDTH()) == (37, 23, 37)
    assert control.GetTiffPageCount(corpus("tiff", os.listdir(corpus("tiff"))[0])) >= 1
    assert control.GetTextFontCount() > 0 and isinstance(control.GetTextFont(0), str)
    assert control.invoke("XTextSize", kind="get") == control.XTextSize
    assert "ConvertToMultipagePDF" in dir(control)


@pytest.mark.parametrize("call, name, argument", [
    (lambda c: setattr(c, "XTextSize", "abc"), "DISP_E_TYPEMISMATCH", 0),
    (lambda c: c.Crop(1, 2, [], 3), "DISP_E_TYPEMISMATCH", 2),       # no variant for a list
    (lambda c: c.MoveTo("x", 2), "DISP_E_TYPEMISMATCH", 0),
    (lambda c: setattr(c, "XTextSize", 40000), "DISP_E_OVERFLOW", 0),
    (lambda c: c.Resize(1 << 40, 3), "DISP_E_OVERFLOW", 0),
    (lambda c: c.Crop(1, 2), "DISP_E_BADPARAMCOUNT", None),
    (lambda c: setattr(c, "ReadyState", 2), "CTL_E_SETNOTSUPPORTED", None),
    (lambda c: setattr(c, "GetWidth", 2), "DISP_E_MEMBERNOTFOUND", None),
])
def test_standard_errors_raise_automation_error_with_name_and_code(control, call, name, argument):
    codes = {"DISP_E_TYPEMISMATCH": 0x80020005, "DISP_E_OVERFLOW": 0x8002000A, "DISP_E_BADPARAMCOUNT": 0x8002000E,
             "CTL_E_SETNOTSUPPORTED": 0x800A017F, "DISP_E_MEMBERNOTFOUND": 0x80020003}
    with pytest.raises(kestrin.AutomationError) as raised:
        call(control)
    assert raised.value.name == name
    assert raised.value.code == codes[name]
    assert raised.value.argument == argument
    assert name in str(raised.value)


def test_unknown_names_are_automation_and_attribute_errors(control):
    with pytest.raises(kestrin.UnknownNameError) as raised:
        control.NoSuchMember
    assert isinstance(raised.value, AttributeError) and isinstance(raised.value, kestrin.AutomationError)
    assert (raised.value.name, raised.value.code) == ("DISP_E_UNKNOWNNAME", 0x80020006)
    assert not hasattr(control, "XTextSiz")
    with pytest.raises(AttributeError):
        control.XTextSzie = 3           # a typing error is no new attribute
    with pytest.raises(kestrin.AutomationError):
        control.on("NoSuchEvent", print)


def test_a_closed_control_refuses_calls(control):
    def handler(current, maximum):
        pass
    control.on("Processing", handler)
    control.close()
    assert control.closed
    for call in (lambda: control.GetWidth(), lambda: control.on("Processing", handler),
                 lambda: control.on("Complete")(handler), lambda: control.off("Processing", handler),
                 lambda: control.off("Processing"), lambda: control.handlers("Processing")):
        with pytest.raises(RuntimeError, match="the control is closed"):
            call()
    control.close()


# ---- the image as NumPy ----

def test_the_view_shows_the_working_image_without_a_copy(control, tmp_path):
    assert control.image is None
    pixels = random_image(23, 37)
    write_bmp(tmp_path / "in.bmp", pixels)
    control.LoadImage(tmp_path / "in.bmp")

    view = control.image_view()
    image = control.image
    assert image.shape == (23, 37, 3) and image.dtype == np.uint8 and view.order == "BGR"
    assert not image.flags.writeable
    np.testing.assert_array_equal(image, pixels)
    assert tuple(image[5, 30]) == tuple(pixels[5, 30])
    # The control's own pixel memory, shared by every view.
    assert image.__array_interface__["data"][0] == control._pixels_address() == view.address
    assert np.shares_memory(image, control.image)
    assert not view.copied


def test_a_view_is_a_snapshot_that_keeps_the_control_alive(tmp_path):
    pixels = random_image(8, 9)
    write_bmp(tmp_path / "in.bmp", pixels)
    control = kestrin.Control()
    control.LoadImage(tmp_path / "in.bmp")
    before = control.image
    control.Invert()
    after = control.image
    np.testing.assert_array_equal(before, pixels)           # the edit did not reach the old view
    np.testing.assert_array_equal(after, 255 - pixels)
    assert not np.shares_memory(before, after)

    alive = weakref.ref(control)
    del control, after
    gc.collect()
    assert alive() is not None
    np.testing.assert_array_equal(before, pixels)
    del before
    gc.collect()
    assert alive() is None


@pytest.mark.parametrize("name, channels, order, copied", [
    ("misc/hopper.png", 3, "BGR", False),
    ("bmp/g/rgb32.bmp", 4, "BGRX", False),
    ("bmp/q/rgba32.bmp", 4, "BGRA", False),
    ("misc/hopper.gif", 4, "BGRA", True),   # indexed: converted for the view
    ("misc/1_trns.png", 4, "BGRA", True),
])
def test_views_of_the_decoded_formats(control, name, channels, order, copied):
    control.LoadImage(corpus(*name.split("/")))
    view = control.image_view()
    image = np.asarray(view)
    assert image.shape == (control.GetHeight(), control.GetWidth(), channels)
    assert (view.channels, view.order, view.copied) == (channels, order, copied), view.source_format


# ---- load, edit, save ----

@pytest.mark.parametrize("edit, arguments, expected", [
    ("Invert", (), lambda a: 255 - a),
    ("Rotate90", (), lambda a: np.rot90(a, -1)),
    ("Rotate270", (), lambda a: np.rot90(a, 1)),
    ("Flip", (True,), lambda a: a[::-1]),
    ("Flip", (False,), lambda a: a[:, ::-1]),
    ("Crop", (3, 2, 10, 7), lambda a: a[2:9, 3:13]),
])
def test_load_edit_save_round_trip_pixel_by_pixel(control, tmp_path, edit, arguments, expected):
    pixels = random_image(23, 37)
    write_bmp(tmp_path / "in.bmp", pixels)
    control.LoadImage(str(tmp_path / "in.bmp"))
    getattr(control, edit)(*arguments)
    assert control.SaveAsBmp(str(tmp_path / "out")) is True   # the member adds ".bmp"
    saved = read_bmp(tmp_path / "out.bmp")
    np.testing.assert_array_equal(saved, expected(pixels))
    np.testing.assert_array_equal(control.image[:, :, :3], saved)


# ---- events ----

def test_handlers_are_connected_and_disconnected_by_name(control):
    def handler(current, maximum):
        pass
    assert control.on("processing", handler) is handler
    assert control.handlers("Processing") == [handler]
    assert control.off("PROCESSING", handler) is True
    assert control.off("Processing", handler) is False
    assert control.handlers("Processing") == []


@needs_office
def test_events_reach_callables_during_a_conversion(control, tmp_path):
    seen = []
    control.on("Processing", lambda current, maximum: seen.append(("Processing", current, maximum)))

    @control.on("complete")
    def complete():
        # A handler may call back into the control that fired the event.
        seen.append(("Complete", control.GetWidth()))

    assert control.ConvertToMultipagePDF(example("three-slides.fodp"), str(tmp_path / "deck")) is True
    assert os.path.exists(tmp_path / "deck.pdf")
    progress = [event for event in seen if event[0] == "Processing"]
    assert len(progress) >= 3 and all(isinstance(value, float) for event in progress for value in event[1:])
    currents = [event[1] for event in progress]
    assert currents == sorted(currents) and currents[-1] <= progress[-1][2]
    assert seen[-1][0] == "Complete" and [event[0] for event in seen].count("Complete") == 1

    # A handler's exception comes out of the call that fired it, after the call.
    control.off("Processing")
    control.off("Complete")

    def failing(current, maximum):
        raise ValueError("from the handler")
    control.on("Processing", failing)
    with pytest.raises(ValueError, match="from the handler"):
        control.ConvertToMultipagePDF(example("three-slides.fodp"), str(tmp_path / "again"))
    assert os.path.exists(tmp_path / "again.pdf")
