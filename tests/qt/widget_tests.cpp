// KestrinWidget on the offscreen platform: the control's client in a real
// widget with real scroll bars, driven by the events the window system sends.
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "control/interface.h"
#include "hosts/qt/kestrin_widget.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "tests/qt/qt_test_support.h"

using namespace kestrin;
using namespace kestrin::qttest;
using kestrin::qt::KestrinWidget;

namespace {

// The headless window's client surface as an RGB32 image.
QImage SurfaceImage(const Surface& surface)
{
    // Both images must be RGB32 when FirstDifference compares them. The alpha byte is forced to
    // 0xFF because that is what QImage::pixel reports for this format.
    QImage image(surface.Width(), surface.Height(), QImage::Format_RGB32);
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x)
            image.setPixel(x, y, 0xFF000000u | surface.Pixel(x, y));
    return image;
}

// First differing pixel, for the failure message.
QString FirstDifference(const QImage& a, const QImage& b)
{
    // Sizes are compared first, because the loop below takes its bounds from `a` alone and would
    // read outside a smaller `b`.
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4")
            .arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    // Rows are scanned from the top and columns from the left, so the reported point is the
    // topmost difference. An empty string means the images are equal, and callers test for that.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("(%1, %2): %3 and %4")
                    .arg(x).arg(y).arg(a.pixel(x, y), 8, 16).arg(b.pixel(x, y), 8, 16);
    return {};
}

}  // namespace

class WidgetTests : public QObject {
    Q_OBJECT

private:
    // QtTest runs all test functions on one object, so files written here stay until the last one
    // has ended.
    QTemporaryDir m_folder;
    // The widget of the running test function. A reference returned by Show dies when this pointer
    // is reset or replaced.
    std::unique_ptr<KestrinWidget> m_widget;

    // A shown widget of `size` with a pattern image of `imageSize` loaded.
    KestrinWidget& Show(QSize size, QSize imageSize = {})
    {
        // The new widget is built before the assignment destroys the one held so far.
        m_widget = std::make_unique<KestrinWidget>();
        m_widget->resize(size);
        m_widget->show();
        // This only warns, because QVERIFY returns without a value on failure and so cannot be
        // used in a function that returns a reference.
        if (!QTest::qWaitForWindowExposed(m_widget.get()))
            qWarning("the widget was not exposed");
        // A default QSize is -1 by -1 and counts as empty, so a call without `imageSize` shows the
        // widget with no image.
        if (!imageSize.isEmpty()) {
            // The size is part of the file name, so patterns of different sizes do not overwrite
            // one another in the shared folder.
            const QString path = WritePattern(m_folder.path(), QStringLiteral("pattern-%1x%2.png")
                                                                   .arg(imageSize.width()).arg(imageSize.height()),
                                              imageSize.width(), imageSize.height());
            m_widget->control().LoadImage(path.toStdString());
        }
        // repaint draws at once instead of queueing an update, so the test starts from a painted
        // client.
        m_widget->repaint();
        return *m_widget;
    }

    // The bar thickness of the style in use. Expected sizes are computed from it, so they hold for
    // styles with thicker or thinner bars.
    int Extent() const { return m_widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_widget->verticalScrollBar()); }

private slots:
    // Runs before every test function and data row. A failed check here skips the test body.
    void init() { QVERIFY(m_folder.isValid()); }
    // Runs after every test function and data row, also after a failed one, so no widget is left
    // over for the next.
    void cleanup() { m_widget.reset(); }

    void dragInMovementModeMovesTheImage()
    {
        // The image is larger than the window both ways, so it can be dragged along both axes.
        KestrinWidget& widget = Show({300, 200}, {800, 600});
        CKestrinCtrl& control = widget.control();
        QVERIFY(control.XMovementMode());
        // The image position is compared relative to this start, while the bar values further down
        // are absolute and rely on a start at 0.
        const double xBefore = control.GetImageXpos();
        const double yBefore = control.GetImageYpos();
        Press(widget, {200, 150});
        QCOMPARE(widget.cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(widget.windowHost().HasCapture());
        // Two moves show that the steps add up: x goes 200, 150, 120, which is -50 and -30,
        // together -80; y goes 150, 130, 110, together -40.
        Move(widget, {150, 130}, Qt::LeftButton);
        Move(widget, {120, 110}, Qt::LeftButton);
        Release(widget, {120, 110});
        QVERIFY(!widget.windowHost().HasCapture());
        QCOMPARE(control.GetImageXpos(), xBefore - 80);
        QCOMPARE(control.GetImageYpos(), yBefore - 40);
        // The bars show where the control scrolled to.
        QCOMPARE(widget.horizontalScrollBar()->value(), 80);
        QCOMPARE(widget.verticalScrollBar()->value(), 40);
        // The next move outside capture brings the window's arrow back.
        Move(widget, {100, 100});
        QCOMPARE(widget.cursor().shape(), Qt::ArrowCursor);
        // This move has no button held, so the image stays where the drag left it and only the
        // reported pointer position changes.
        QCOMPARE(control.GetImageXpos(), xBefore - 80);
        QCOMPARE(control.GetMouseXpos(), 100.0);
    }

    void rubberBandSelectionReadsImagePixels()
    {
        // The image fits into the client, so at this zoom the window coordinates of the drag are
        // expected back unchanged as image coordinates.
        KestrinWidget& widget = Show({320, 240}, {200, 150});
        CKestrinCtrl& control = widget.control();
        control.SetXSelectionMode(true);
        // Taken before the press, as the reference for the pixels that the band does or does not
        // change.
        const QImage before = widget.clientImage();
        // The drag runs up and to the left, so the selection has to be put in order: from (150,
        // 120) to (50, 60) gives left 50, top 60, width 100 and height 60.
        Press(widget, {150, 120});
        QCOMPARE(widget.cursor().shape(), Qt::CrossCursor);
        Move(widget, {80, 90}, Qt::LeftButton);
        Move(widget, {50, 60}, Qt::LeftButton);
        // The band is drawn on the client as the pointer moves.
        widget.repaint();
        const QImage during = widget.clientImage();
        // The point (100, 60) lies on the band's top edge, where colours are inverted. The
        // complement also flips the alpha byte to 0, so it is set back to 0xFF before comparing.
        QCOMPARE(during.pixel(100, 60), ~before.pixel(100, 60) | 0xFF000000u);
        // The point (100, 80) is inside the band and must keep its colour: only the outline is
        // drawn.
        QCOMPARE(during.pixel(100, 80), before.pixel(100, 80));
        Release(widget, {50, 60});
        QVERIFY(control.HasSelection());
        QCOMPARE(control.GetSelectionLeft(), 50);
        QCOMPARE(control.GetSelectionTop(), 60);
        QCOMPARE(control.GetSelectionWidth(), 100);
        QCOMPARE(control.GetSelectionHeight(), 60);

        // Zoomed 2x, window pixels read back as image pixels.
        control.SetXZoomValue(2.0);
        // At 2x the image is 400 by 300 and exceeds the client. MoveTo then puts its corner at the
        // window's origin, so an image pixel is the window pixel divided by 2.
        control.ZoomByOriginal();
        control.MoveTo(0, 0);
        widget.repaint();
        Press(widget, {20, 20});
        Move(widget, {120, 70}, Qt::LeftButton);
        Release(widget, {120, 70});
        // The drag from (20, 20) to (120, 70) halves to left 10, top 10, width 100 / 2 = 50 and
        // height 50 / 2 = 25.
        QCOMPARE(control.GetSelectionLeft(), 10);
        QCOMPARE(control.GetSelectionTop(), 10);
        QCOMPARE(control.GetSelectionWidth(), 50);
        QCOMPARE(control.GetSelectionHeight(), 25);
        // The right button drops it.
        Press(widget, {5, 5}, Qt::RightButton);
        Release(widget, {5, 5}, Qt::RightButton);
        QVERIFY(!control.HasSelection());
    }

    void wheelScrollsTheBars()
    {
        // The image exceeds the window both ways, so both bars are there to be scrolled.
        KestrinWidget& widget = Show({300, 200}, {1000, 900});
        CKestrinCtrl& control = widget.control();
        QScrollBar& vertical = *widget.verticalScrollBar();
        QScrollBar& horizontal = *widget.horizontalScrollBar();
        QVERIFY(vertical.isVisible() && horizontal.isVisible());
        QCOMPARE(control.GetVertScrollBarPos(), 0);

        // Qt counts 120 units for one wheel step, and a negative delta turns the wheel towards the
        // user, which scrolls down.
        Wheel(widget, -120);
        // The distance of one step is read here and not fixed in the test; later checks use
        // multiples of it.
        const int notch = control.GetVertScrollBarPos();
        QVERIFY(notch > 0);
        QCOMPARE(vertical.value(), notch);
        QCOMPARE(control.GetImageYpos(), -double(notch));
        QCOMPARE(control.GetHorzScrollBarPos(), 0);

        // A fine-grained wheel adds up to whole notches.
        Wheel(widget, -40);
        // Two events make -80, which is short of a step, so the position must not have changed
        // yet. The third brings the sum to -120 and moves one whole notch.
        Wheel(widget, -40);
        QCOMPARE(control.GetVertScrollBarPos(), notch);
        Wheel(widget, -40);
        QCOMPARE(control.GetVertScrollBarPos(), 2 * notch);

        // Back up, over the bar itself: the wheel is the window's there too.
        Wheel(vertical, 120);
        QCOMPARE(control.GetVertScrollBarPos(), notch);

        // Ctrl turns the wheel to the horizontal bar.
        Wheel(widget, -120, Qt::ControlModifier);
        QVERIFY(control.GetHorzScrollBarPos() > 0);
        QCOMPARE(horizontal.value(), control.GetHorzScrollBarPos());
        // The vertical position is checked again, because a wheel step that moved both bars would
        // pass the two checks above.
        QCOMPARE(control.GetVertScrollBarPos(), notch);
    }

    void scrollBarsFollowTheWindowsRules()
    {
        KestrinWidget& widget = Show({300, 200}, {1000, 900});
        CKestrinCtrl& control = widget.control();
        QScrollBar& horizontal = *widget.horizontalScrollBar();
        // The host's record of the bar, in the form min, max and page. The Qt bar's own range is
        // checked against it below.
        const ScrollInfo info = widget.windowHost().GetScrollInfo(ScrollBar::Horizontal);
        const QSize client = widget.clientSize();
        QCOMPARE(info.min, 0);
        QCOMPARE(info.max, 1000);
        QCOMPARE(info.page, client.width());
        // The bar's values are the positions the window accepts.
        QCOMPARE(horizontal.minimum(), 0);
        // For a client 284 wide this is 1000 - 284 + 1 = 717, the highest position the window
        // accepts.
        QCOMPARE(horizontal.maximum(), info.max - info.page + 1);
        QCOMPARE(horizontal.pageStep(), info.page);

        // Positions are clamped into min .. max - page + 1.
        control.SetScrollBarPos(5000, -30);
        QCOMPARE(control.GetHorzScrollBarPos(), info.max - info.page + 1);
        QCOMPARE(control.GetVertScrollBarPos(), 0);
        QCOMPARE(horizontal.value(), info.max - info.page + 1);

        // The bar's own requests: line, page, ends.
        horizontal.triggerAction(QAbstractSlider::SliderToMinimum);
        // triggerAction goes through the Qt bar, so these steps test the way from the bar to the
        // control; SetScrollBarPos above tested the other way.
        QCOMPARE(control.GetHorzScrollBarPos(), 0);
        horizontal.triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(control.GetHorzScrollBarPos(), 1);
        QCOMPARE(horizontal.value(), 1);
        QCOMPARE(control.GetImageXpos(), -1.0);
        horizontal.triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(control.GetHorzScrollBarPos(), 0);
        horizontal.triggerAction(QAbstractSlider::SliderToMaximum);
        // The control's own end is one below the bar's maximum: for a client 284 wide it is 716,
        // not 717. There the image's right edge meets the client's right edge.
        QCOMPARE(control.GetHorzScrollBarPos(), 1000 - client.width());
        QCOMPARE(horizontal.value(), 1000 - client.width());

        // Dragging the thumb tracks, then lets go where it was dropped.
        horizontal.setSliderDown(true);
        // The position is set while the slider counts as held, so the image has to follow before
        // the release.
        horizontal.setSliderPosition(140);
        QCOMPARE(control.GetImageXpos(), -140.0);
        horizontal.setSliderPosition(150);
        // The release comes right after the last position, so 150 must survive it in the control,
        // the bar and the image.
        horizontal.setSliderDown(false);
        QCOMPARE(control.GetHorzScrollBarPos(), 150);
        QCOMPARE(horizontal.value(), 150);
        QCOMPARE(control.GetImageXpos(), -150.0);
    }

    // The bar under the pointer: its arrow clicked, its thumb dragged.
    void scrollBarsTakeThePointer()
    {
        KestrinWidget& widget = Show({300, 200}, {1000, 900});
        CKestrinCtrl& control = widget.control();
        QScrollBar& bar = *widget.verticalScrollBar();
        // Asks the style where a part of the bar lies. QScrollBar keeps initStyleOption protected,
        // so the option is filled in by hand. The answer holds for the bar's present value only,
        // so it has to be asked again once the bar has moved.
        const auto part = [&](QStyle::SubControl piece) {
            QStyleOptionSlider option;
            option.initFrom(&bar);
            option.orientation = bar.orientation();
            option.minimum = bar.minimum();
            option.maximum = bar.maximum();
            option.sliderPosition = bar.sliderPosition();
            option.sliderValue = bar.value();
            option.singleStep = bar.singleStep();
            option.pageStep = bar.pageStep();
            option.subControls = QStyle::SC_All;
            return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, piece, &bar);
        };
        const QRect down = part(QStyle::SC_ScrollBarAddLine);
        // Some styles draw no arrow buttons. The check stops the test there, before it clicks at
        // the centre of an empty rectangle.
        QVERIFY(!down.isEmpty());
        Press(bar, down.center());
        Release(bar, down.center());
        QCOMPARE(control.GetVertScrollBarPos(), 1);
        QCOMPARE(bar.value(), 1);

        // Computed after the arrow click, because the click moved the thumb.
        const QRect thumb = part(QStyle::SC_ScrollBarSlider);
        QVERIFY(!thumb.isEmpty());
        const QPoint grip = thumb.center();
        Press(bar, grip);
        Move(bar, grip + QPoint(0, 20), Qt::LeftButton);
        // The image follows the thumb while it is held.
        const int tracked = control.GetVertScrollBarPos();
        // The bar stood at 1 after the arrow click. How far 20 pixels of thumb travel scroll
        // depends on the style's track length, so only the direction is checked.
        QVERIFY(tracked > 1);
        QCOMPARE(control.GetImageYpos(), -double(tracked));
        Move(bar, grip + QPoint(0, 40), Qt::LeftButton);
        Release(bar, grip + QPoint(0, 40));
        const int dropped = control.GetVertScrollBarPos();
        // The thumb is now 40 pixels from its grip instead of 20, so the position must have grown
        // further.
        QVERIFY(dropped > tracked);
        QCOMPARE(bar.value(), dropped);
        QVERIFY(!bar.isSliderDown());
        QCOMPARE(control.GetImageYpos(), -double(dropped));
    }

    void resizeShowsAndHidesTheBars()
    {
        // The window starts larger than the image in both directions, so no bar is needed.
        KestrinWidget& widget = Show({500, 400}, {400, 300});
        CKestrinCtrl& control = widget.control();
        const int extent = Extent();
        QVERIFY(extent > 0);
        QVERIFY(!widget.horizontalScrollBar()->isVisible());
        QCOMPARE(widget.clientSize(), QSize(500, 400));

        // The resize reaches the control as its size message; the bars are
        // laid out again when the view is next zoomed.
        widget.resize(350, 400);
        // The control already has the new width, but the height is still the full 400: no bar has
        // been laid out yet.
        QCOMPARE(control.ClientWidth(), 350);
        QCOMPARE(control.ClientHeight(), 400);
        control.ZoomByOriginal();
        // Narrower than the image: the horizontal bar takes its height off
        // the client, and the control hears of it before the call returns.
        QVERIFY(widget.horizontalScrollBar()->isVisible());
        // The height left beside the horizontal bar still holds the 300 rows of the image, so no
        // second bar appears.
        QVERIFY(!widget.verticalScrollBar()->isVisible());
        QCOMPARE(widget.clientSize(), QSize(350, 400 - extent));
        QCOMPARE(control.ClientWidth(), 350);
        QCOMPARE(control.ClientHeight(), 400 - extent);
        QCOMPARE(widget.horizontalScrollBar()->geometry(), QRect(0, 400 - extent, 350, extent));
        widget.repaint();
        QCOMPARE(widget.clientImage().size(), QSize(350, 400 - extent));

        // Both bars, then none again.
        widget.resize(350, 250);
        // 350 by 250 is smaller than the 400 by 300 image in both directions.
        control.ZoomByOriginal();
        QVERIFY(widget.horizontalScrollBar()->isVisible() && widget.verticalScrollBar()->isVisible());
        QCOMPARE(widget.clientSize(), QSize(350 - extent, 250 - extent));
        QCOMPARE(control.ClientWidth(), 350 - extent);
        // The vertical bar ends where the horizontal one begins, which leaves the corner square to
        // neither.
        QCOMPARE(widget.verticalScrollBar()->geometry(), QRect(350 - extent, 0, extent, 250 - extent));
        widget.resize(500, 400);
        control.ZoomByOriginal();
        QVERIFY(!widget.horizontalScrollBar()->isVisible() && !widget.verticalScrollBar()->isVisible());
        QCOMPARE(widget.clientSize(), QSize(500, 400));
        QCOMPARE(control.ClientWidth(), 500);
        QCOMPARE(control.ClientHeight(), 400);
        // A resize repaints the whole client.
        widget.repaint();
        QCOMPARE(widget.clientImage().size(), QSize(500, 400));
        // This is the image's last pixel, at its bottom right corner. It was outside the smaller
        // clients, so a stale or partial paint would show here.
        QCOMPARE(widget.clientImage().pixel(399, 299), PatternImage(400, 300).pixel(399, 299));
    }

    // The widget's client shows what the headless window (the command line's
    // --snapshot) draws for the same client size and the same calls.
    void paintedClientMatchesTheHeadlessSnapshot_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("align");
        QTest::addColumn<bool>("select");
        QTest::newRow("fits, centred") << 1 << 4 << false;
        QTest::newRow("fits, bottom right, selection") << 1 << 7 << true;
        // At zoom 3 the 200 by 150 image becomes 600 by 450, which exceeds the 320 by 240 window
        // both ways.
        QTest::newRow("zoomed with both bars, scrolled") << 3 << 2 << false;
        QTest::newRow("zoomed, scrolled, selection") << 3 << 2 << true;
    }

    void paintedClientMatchesTheHeadlessSnapshot()
    {
        QFETCH(int, zoom);
        QFETCH(int, align);
        QFETCH(bool, select);
        const QString path = WritePattern(m_folder.path(), QStringLiteral("snapshot.png"), 200, 150);
        // Both controls get the same calls in the same order through this function. Only `drag`
        // differs, because the widget takes Qt mouse events and the headless window has methods of
        // its own.
        const auto drive = [&](CKestrinCtrl& control, const std::function<void(Point, Point)>& drag) {
            control.SetXAlign(static_cast<std::int16_t>(align));
            control.SetBackColor(0x00336699);
            control.SetXShowBorder(true);
            control.LoadImage(path.toStdString());
            if (zoom > 1) {
                control.SetXZoomValue(zoom);
                control.ZoomByOriginal();
                // The bars are set after the zoom, since the unzoomed image fits the window and
                // leaves nothing to scroll.
                control.SetScrollBarPos(57, 31);
            }
            if (select) {
                control.SetXSelectionMode(true);
                drag({30, 25}, {110, 90});
            }
        };

        // Shown without an image, because `drive` loads it after the alignment, colour and border
        // are set, as it does for the headless control.
        KestrinWidget& widget = Show({320, 240});
        drive(widget.control(), [&](Point from, Point to) {
            Press(widget, {from.x, from.y});
            Move(widget, {to.x, to.y}, Qt::LeftButton);
            Release(widget, {to.x, to.y});
        });
        widget.repaint();
        const QImage painted = widget.clientImage();

        // The headless window's bars are of its own size: its outer size is
        // chosen so that both clients are equal.
        const int extent = Extent();
        // Read after `drive`, when the zoom has settled which bars are shown.
        const bool hBar = widget.horizontalScrollBar()->isVisible();
        const bool vBar = widget.verticalScrollBar()->isVisible();
        QCOMPARE(hBar, zoom > 1);
        HeadlessServices services(false);
        // With a vertical bar the width is 320 - (extent - kScrollBarSize). The headless bar then
        // takes kScrollBarSize off, which leaves 320 - extent, the widget's client width. The
        // height works the same way.
        HeadlessWindow window({320 - (vBar ? extent - HeadlessWindow::kScrollBarSize : 0),
                               240 - (hBar ? extent - HeadlessWindow::kScrollBarSize : 0)});
        ComPtr<CKestrinCtrl> control = CKestrinCtrl::Create(services);
        QVERIFY(window.Create(*control));
        // Painted once before the calls, as Show does with the widget, so both controls go through
        // the same sequence.
        window.Paint();
        drive(*control, [&](Point from, Point to) {
            window.LButtonDown(from);
            window.MouseMove(to, kMouseLeft);
            window.LButtonUp(to);
        });
        window.Paint();
        // The surface is copied into an image of its own before the window is destroyed.
        const QImage headless = SurfaceImage(window.ClientSurface());
        window.Destroy();

        QCOMPARE(painted.size(), widget.clientSize());
        const QString difference = FirstDifference(painted, headless);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        // What reaches the screen is that client, with the bars beside it.
        const QImage grabbed = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString shown = FirstDifference(grabbed.copy(QRect(QPoint(0, 0), widget.clientSize())), painted);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        // And what the screen shows (a real X server's pixels under Xvfb).
        QCoreApplication::processEvents();
        const QPixmap screen = widget.screen()->grabWindow(widget.winId(), 0, 0, widget.clientSize().width(),
                                                          widget.clientSize().height());
        // Other platforms may return an empty grab, which is accepted. Under xcb there is a screen
        // to read, so an empty one is a failure.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QVERIFY(!screen.isNull());
        // On a scaled screen the grab has more pixels than the client, so it is compared only at a
        // ratio of 1.
        if (!screen.isNull() && screen.devicePixelRatio() == 1.0) {
            const QString onScreen = FirstDifference(screen.toImage().convertToFormat(QImage::Format_RGB32), painted);
            QVERIFY2(onScreen.isEmpty(), qPrintable(QStringLiteral("on screen: ") + onScreen));
        }
    }

    void eventsBecomeSignals()
    {
        KestrinWidget& widget = Show({300, 200}, {100, 80});
        // Movement mode is switched off so that the presses below are plain clicks and not the
        // start of an image drag.
        widget.control().SetXMovementMode(false);
        // A spy records from its construction on, so signals sent while the widget was set up are
        // not counted.
        QSignalSpy clicked(&widget, &KestrinWidget::clicked);
        QSignalSpy doubleClicked(&widget, &KestrinWidget::doubleClicked);
        QSignalSpy moved(&widget, &KestrinWidget::mouseMoved);
        QSignalSpy processing(&widget, &KestrinWidget::processing);
        QSignalSpy complete(&widget, &KestrinWidget::complete);

        Move(widget, {40, 30});
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toInt(), 40);
        QCOMPARE(moved.at(0).at(1).toInt(), 30);
        QCOMPARE(widget.control().GetMouseXpos(), 40.0);

        Press(widget, {40, 30});
        Release(widget, {40, 30});
        QCOMPARE(clicked.count(), 1);
        // Window systems report the second press of a double-click as this event in place of an
        // ordinary press, so only a release follows it.
        SendMouse(widget, QEvent::MouseButtonDblClick, {40, 30}, Qt::LeftButton, Qt::LeftButton);
        Release(widget, {40, 30});
        QCOMPARE(doubleClicked.count(), 1);
        QCOMPARE(clicked.count(), 1);  // the release that ends a double-click is no click

        // The two numbers differ, so exchanged arguments would be noticed in the signal.
        const Variant progress[] = {Variant::FromDouble(3), Variant::FromDouble(10)};
        // The events are fired directly on the control, so the way from event to signal is tested
        // without a running conversion.
        widget.control().FireEvent(event::kProcessing, progress);
        widget.control().FireEvent(event::kComplete);
        QCOMPARE(processing.count(), 1);
        QCOMPARE(processing.at(0).at(0).toDouble(), 3.0);
        QCOMPARE(processing.at(0).at(1).toDouble(), 10.0);
        QCOMPARE(complete.count(), 1);
    }

    void typedMembersAndDispatchReachOneControl()
    {
        KestrinWidget& widget = Show({300, 200}, {120, 90});
        DispId id = 0;
        // A late-bound call takes two steps: the name is looked up as an id, then the id is
        // invoked. The result must equal what the typed member returns for the same 120 pixel wide
        // image.
        QCOMPARE(GetIDOfName(widget.dispatch(), "GetWidth", id), S_OK);
        Variant width;
        QCOMPARE(widget.dispatch().Invoke(id, InvokeKind::Method, {}, &width, nullptr, nullptr), S_OK);
        QCOMPARE(width.AsLong(), 120);
        QCOMPARE(widget.control().GetWidth(), 120);
    }
};

// Creates the application object that widgets need and runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(WidgetTests)
#include "widget_tests.moc"
