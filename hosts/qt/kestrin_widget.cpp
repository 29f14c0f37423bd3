#include "hosts/qt/kestrin_widget.h"

#include <QAbstractSlider>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "control/event_sink.h"
#include "control/interface.h"
#include "hosts/qt/qt_host_services.h"
#include "platform/automation/com.h"

namespace kestrin::qt {

namespace {

Qt::CursorShape CursorShapeOf(Cursor cursor)
{
    switch (cursor) {
    case Cursor::Arrow: return Qt::ArrowCursor;
    case Cursor::Hand: return Qt::PointingHandCursor;
    case Cursor::Cross: return Qt::CrossCursor;
    case Cursor::Wait: return Qt::WaitCursor;
    case Cursor::IBeam: return Qt::IBeamCursor;
    }
    return Qt::ArrowCursor;
}

// The key and button flags of a mouse message: the buttons down after the
// event (a released button is no longer among them) and Shift and Ctrl.
unsigned KeysOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    unsigned keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= kMouseLeft;
    if (buttons & Qt::RightButton)
        keys |= kMouseRight;
    if (buttons & Qt::MiddleButton)
        keys |= kMouseMiddle;
    if (modifiers & Qt::ShiftModifier)
        keys |= kMouseShift;
    if (modifiers & Qt::ControlModifier)
        keys |= kMouseControl;
    return keys;
}

Point PointOf(const QPointF& position)
{
    return {static_cast<int>(std::floor(position.x())), static_cast<int>(std::floor(position.y()))};
}

// Copies `rect` of the surface into `image` (same size), with the alpha byte
// the RGB32 format expects.
void CopySurface(const Surface& surface, QImage& image, const RectI& rect)
{
    const RectI clipped = Intersect(rect, {0, 0, std::min(surface.Width(), image.width()),
                                           std::min(surface.Height(), image.height())});
    for (int y = clipped.top; y < clipped.bottom; ++y) {
        const std::uint32_t* source = surface.Data() + static_cast<std::size_t>(y) * surface.Width();
        auto* target = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = clipped.left; x < clipped.right; ++x)
            target[x] = source[x] | 0xFF000000u;
    }
}

}  // namespace

// The window side: the client surface, the two bars' scroll information and
// the messages to the control. The bars' ScrollInfo is the truth; the
// QScrollBars show it (value range min .. max - page + 1, the positions the
// window accepts) and report what the user does as scroll requests.
class KestrinWidget::Window final : public WindowHost {
public:
    explicit Window(KestrinWidget& widget) : m_widget(widget), m_size {widget.width(), widget.height()} {}

    struct Bar {
        QScrollBar* bar = nullptr;
        ScrollInfo info;
        bool visible = false;
        // A line or page request ran since the button went down; its release
        // ends the scroll.
        bool stepping = false;
    };

    bool Create(WindowClient& client)
    {
        m_client = &client;
        const Size size = ClientSize();
        m_surface.Resize(size.width, size.height);
        m_image = QImage(size.width, size.height, QImage::Format_RGB32);
        CopySurface(m_surface, m_image, {0, 0, size.width, size.height});
        LayOutBars();
        if (client.OnCreate(*this, {size.width, size.height}) == -1) {
            m_client = nullptr;
            return false;
        }
        Invalidate({0, 0, size.width, size.height}, true);
        return true;
    }

    void Destroy()
    {
        if (WindowClient* client = std::exchange(m_client, nullptr))
            client->OnDestroy();
    }

    WindowClient* Client() const { return m_client; }
    Bar& BarOf(ScrollBar bar) { return bar == ScrollBar::Horizontal ? horizontal : vertical; }
    const Bar& BarOf(ScrollBar bar) const { return bar == ScrollBar::Horizontal ? horizontal : vertical; }
    const QImage& Image() const { return m_image; }

    int Extent() const { return m_widget.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vertical.bar); }

    // The widget's new size reaches the control as its size message, and
    // the whole client is painted again (the control's window redraws on
    // every change of its size).
    void Resized(Size size)
    {
        m_size = size;
        ClientSizeChanged();
        const Size client = ClientSize();
        Invalidate({0, 0, client.width, client.height}, true);
    }

    // Runs the pending paint (if any) and brings `exposed` of the image up
    // to date with the surface.
    void Paint(const RectI& exposed)
    {
        RectI changed = exposed;
        if (m_invalid && m_client) {
            const RectI invalid = *m_invalid;
            m_invalid.reset();
            m_invalidErase = false;
            const Size client = ClientSize();
            m_client->OnPaint(m_surface, {0, 0, client.width, client.height}, invalid);
            changed = Union(changed, invalid);
        }
        CopySurface(m_surface, m_image, changed);
    }

    // WindowHost
    Size ClientSize() const override
    {
        const int extent = Extent();
        return {std::max(0, m_size.width - (vertical.visible ? extent : 0)),
                std::max(0, m_size.height - (horizontal.visible ? extent : 0))};
    }

    void Invalidate(const RectI& rect, bool erase) override
    {
        const Size client = ClientSize();
        const RectI clipped = Intersect(rect, {0, 0, client.width, client.height});
        m_invalid = m_invalid ? Union(*m_invalid, clipped) : clipped;
        m_invalidErase = m_invalidErase || erase;
        if (!clipped.IsEmpty())
            m_widget.update(clipped.left, clipped.top, clipped.Width(), clipped.Height());
    }

    int SetScrollInfo(ScrollBar which, const ScrollInfo& info, unsigned mask, bool) override
    {
        Bar& bar = BarOf(which);
        bar.info = ApplyScrollInfo(bar.info, info, mask);
        Show(bar);
        return bar.info.pos;
    }

    ScrollInfo GetScrollInfo(ScrollBar bar) const override { return BarOf(bar).info; }

    int SetScrollPos(ScrollBar which, int pos, bool redraw) override
    {
        const int previous = BarOf(which).info.pos;
        ScrollInfo info;
        info.pos = pos;
        SetScrollInfo(which, info, kScrollPos, redraw);
        return previous;
    }

    int GetScrollPos(ScrollBar bar) const override { return BarOf(bar).info.pos; }

    void SetScrollRange(ScrollBar which, int min, int max, bool redraw) override
    {
        ScrollInfo info;
        info.min = min;
        info.max = max;
        SetScrollInfo(which, info, kScrollRange, redraw);
    }

    void ShowScrollBar(ScrollBar which, bool show) override
    {
        Bar& bar = BarOf(which);
        if (bar.visible == show)
            return;
        bar.visible = show;
        ClientSizeChanged();
    }

    bool IsScrollBarVisible(ScrollBar bar) const override { return BarOf(bar).visible; }

    void SetCursor(Cursor cursor) override
    {
        m_cursor = cursor;
        m_widget.setCursor(CursorShapeOf(cursor));
    }

    // While a button is held, Qt already sends every move to the widget
    // pressed; a capture without a button grabs the mouse.
    void SetCapture() override
    {
        m_captured = true;
        if (m_buttonsHeld == Qt::NoButton && m_widget.isVisible() && QWidget::mouseGrabber() != &m_widget)
            m_widget.grabMouse();
    }

    void ReleaseCapture() override
    {
        m_captured = false;
        if (QWidget::mouseGrabber() == &m_widget)
            m_widget.releaseMouse();
    }

    bool HasCapture() const override { return m_captured; }
    // The buttons down as of the mouse event being delivered.
    void SetButtonsHeld(Qt::MouseButtons buttons) { m_buttonsHeld = buttons; }
    Surface& ClientSurface() override { return m_surface; }
    Cursor CurrentCursor() const { return m_cursor; }

    // A move outside capture puts the window's own cursor back, as the
    // platform does before each move; the control sets another on a press.
    void ResetCursor()
    {
        if (!m_captured && m_cursor != Cursor::Arrow)
            SetCursor(Cursor::Arrow);
    }

    // The bar shows the scroll information, unless the user holds its thumb:
    // then the thumb follows the pointer until the release.
    void Show(Bar& bar)
    {
        if (!bar.bar || bar.bar->isSliderDown())
            return;
        const QSignalBlocker blocker(bar.bar);
        const ScrollInfo& info = bar.info;
        const int highest = info.page > 0 ? std::max(info.min, info.max - info.page + 1) : info.max;
        bar.bar->setRange(info.min, highest);
        bar.bar->setPageStep(std::max(info.page, 0));
        bar.bar->setSliderPosition(info.pos);
        bar.bar->setValue(info.pos);
    }

    void LayOutBars()
    {
        const int extent = Extent();
        const Size client = ClientSize();
        if (horizontal.bar) {
            horizontal.bar->setGeometry(0, client.height, client.width, extent);
            horizontal.bar->setVisible(horizontal.visible);
        }
        if (vertical.bar) {
            vertical.bar->setGeometry(client.width, 0, extent, client.height);
            vertical.bar->setVisible(vertical.visible);
        }
    }

    Bar horizontal;
    Bar vertical;

private:
    void ClientSizeChanged()
    {
        LayOutBars();
        const Size client = ClientSize();
        if (client.width == m_surface.Width() && client.height == m_surface.Height())
            return;
        m_surface.Resize(client.width, client.height);
        QImage image(client.width, client.height, QImage::Format_RGB32);
        CopySurface(m_surface, image, {0, 0, client.width, client.height});
        m_image = std::move(image);
        m_widget.update();
        if (m_client)
            m_client->OnSize(client.width, client.height);
    }

    KestrinWidget& m_widget;
    Size m_size;  // the whole window, as its last resize gave it
    WindowClient* m_client = nullptr;
    Surface m_surface;
    QImage m_image;
    std::optional<RectI> m_invalid;
    bool m_invalidErase = false;
    Cursor m_cursor = Cursor::Arrow;
    bool m_captured = false;
    Qt::MouseButtons m_buttonsHeld = Qt::NoButton;
};

// Receives the control's events and raises the widget's signals.
class KestrinWidget::EventSink final : public KestrinEventSink {
public:
    explicit EventSink(KestrinWidget* widget) : m_widget(widget) {}
    void Detach() { m_widget = nullptr; }

private:
    void OnEvent(DispId id, std::span<const Variant> arguments) override
    {
        KestrinWidget* widget = m_widget;
        if (!widget)
            return;
        switch (id) {
        case event::kProcessing:
            if (arguments.size() == 2)
                emit widget->processing(arguments[0].AsDouble(), arguments[1].AsDouble());
            break;
        case event::kComplete: emit widget->complete(); break;
        case stock::kClick: emit widget->clicked(); break;
        case stock::kDblClick: emit widget->doubleClicked(); break;
        default: break;
        }
    }

    KestrinWidget* m_widget;
};

struct KestrinWidget::Private {
    explicit Private(KestrinWidget& widget) : services(&widget), window(widget) {}

    QtHostServices services;
    ComPtr<CKestrinCtrl> control;
    Window window;
    ComPtr<EventSink> sink;
    std::uint32_t cookie = 0;
    int wheelRest = 0;  // wheel rotation not yet delivered (less than a notch)
};

KestrinWidget::KestrinWidget(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>(*this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);

    const auto makeBar = [this](Qt::Orientation orientation, ScrollBar which) {
        auto* bar = new QScrollBar(orientation, this);
        bar->hide();
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setContextMenuPolicy(Qt::NoContextMenu);
        bar->setCursor(Qt::ArrowCursor);
        bar->setSingleStep(1);
        bar->installEventFilter(this);
        d->window.BarOf(which).bar = bar;
        const auto deliver = [this, which](ScrollRequest request, int pos) {
            WindowClient* client = d->window.Client();
            if (!client)
                return;
            if (which == ScrollBar::Horizontal)
                client->OnHScroll(request, pos);
            else
                client->OnVScroll(request, pos);
            update();
        };
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar, which, deliver](int action) {
            Window::Bar& state = d->window.BarOf(which);
            std::optional<ScrollRequest> request;
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub: request = ScrollRequest::LineUp; break;
            case QAbstractSlider::SliderSingleStepAdd: request = ScrollRequest::LineDown; break;
            case QAbstractSlider::SliderPageStepSub: request = ScrollRequest::PageUp; break;
            case QAbstractSlider::SliderPageStepAdd: request = ScrollRequest::PageDown; break;
            case QAbstractSlider::SliderToMinimum: request = ScrollRequest::Top; break;
            case QAbstractSlider::SliderToMaximum: request = ScrollRequest::Bottom; break;
            case QAbstractSlider::SliderMove:
                if (bar->isSliderDown())
                    deliver(ScrollRequest::ThumbTrack, bar->sliderPosition());
                else
                    d->window.Show(state);
                return;
            default: return;
            }
            state.stepping = true;
            deliver(*request, 0);
            // The bar moves only as far as the control set its position.
            const QSignalBlocker blocker(bar);
            bar->setSliderPosition(state.info.pos);
        });
        connect(bar, &QAbstractSlider::sliderReleased, this, [this, bar, which, deliver] {
            deliver(ScrollRequest::ThumbPosition, bar->sliderPosition());
            deliver(ScrollRequest::EndScroll, 0);
            d->window.Show(d->window.BarOf(which));
        });
    };
    makeBar(Qt::Horizontal, ScrollBar::Horizontal);
    makeBar(Qt::Vertical, ScrollBar::Vertical);

    d->control = CKestrinCtrl::Create(d->services);
    d->services.setControl(d->control.Get());
    d->sink = MakeCom<EventSink>(this);
    d->control->EventConnections().Advise(d->sink, d->cookie);
    d->window.Create(*d->control);
}

KestrinWidget::~KestrinWidget()
{
    d->control->EventConnections().Unadvise(d->cookie);
    d->sink->Detach();
    // The window goes before the control, and the bars before the window
    // state they report to.
    d->window.Destroy();
    d->services.setControl(nullptr);
    for (const ScrollBar which : {ScrollBar::Horizontal, ScrollBar::Vertical}) {
        Window::Bar& bar = d->window.BarOf(which);
        delete std::exchange(bar.bar, nullptr);
    }
}

CKestrinCtrl& KestrinWidget::control()
{
    return *d->control;
}

IDispatch& KestrinWidget::dispatch()
{
    return *d->control;
}

QtHostServices& KestrinWidget::services()
{
    return d->services;
}

QImage KestrinWidget::clientImage() const
{
    return d->window.Image().copy();
}

QSize KestrinWidget::clientSize() const
{
    const Size size = d->window.ClientSize();
    return {size.width, size.height};
}

QScrollBar* KestrinWidget::horizontalScrollBar() const
{
    return d->window.horizontal.bar;
}

QScrollBar* KestrinWidget::verticalScrollBar() const
{
    return d->window.vertical.bar;
}

const WindowHost& KestrinWidget::windowHost() const
{
    return d->window;
}

QSize KestrinWidget::sizeHint() const
{
    return {640, 480};
}

void KestrinWidget::paintEvent(QPaintEvent* event)
{
    const Size client = d->window.ClientSize();
    const QRect exposed = event->rect() & QRect(0, 0, client.width, client.height);
    d->window.Paint({exposed.left(), exposed.top(), exposed.left() + exposed.width(), exposed.top() + exposed.height()});
    QPainter painter(this);
    // A paint may have shown or hidden a bar; what is outside the client now
    // is the bars' and the corner's.
    const Size now = d->window.ClientSize();
    const QRect area = event->rect() & QRect(0, 0, now.width, now.height);
    painter.drawImage(area.topLeft(), d->window.Image(), area);
    if (d->window.horizontal.visible && d->window.vertical.visible)
        painter.fillRect(QRect(now.width, now.height, width() - now.width, height() - now.height),
                         palette().window());
}

void KestrinWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    d->window.Resized({event->size().width(), event->size().height()});
}

void KestrinWidget::mousePressEvent(QMouseEvent* event)
{
    WindowClient* client = d->window.Client();
    if (!client)
        return;
    d->window.SetButtonsHeld(event->buttons());
    const unsigned keys = KeysOf(event->buttons(), event->modifiers());
    const Point point = PointOf(event->position());
    if (event->button() == Qt::LeftButton)
        client->OnLButtonDown(keys, point);
    else if (event->button() == Qt::RightButton)
        client->OnRButtonDown(keys, point);
    update();
}

void KestrinWidget::mouseReleaseEvent(QMouseEvent* event)
{
    WindowClient* client = d->window.Client();
    if (!client)
        return;
    d->window.SetButtonsHeld(event->buttons());
    const unsigned keys = KeysOf(event->buttons(), event->modifiers());
    const Point point = PointOf(event->position());
    if (event->button() == Qt::LeftButton)
        client->OnLButtonUp(keys, point);
    else if (event->button() == Qt::RightButton)
        client->OnRButtonUp(keys, point);
    update();
}

void KestrinWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    WindowClient* client = d->window.Client();
    if (!client)
        return;
    d->window.SetButtonsHeld(event->buttons());
    // The second press of a left double-click is its own message; the
    // control takes no right double-click, so that press goes nowhere.
    if (event->button() == Qt::LeftButton)
        client->OnLButtonDblClk(KeysOf(event->buttons(), event->modifiers()), PointOf(event->position()));
    update();
}

void KestrinWidget::mouseMoveEvent(QMouseEvent* event)
{
    WindowClient* client = d->window.Client();
    if (!client)
        return;
    d->window.SetButtonsHeld(event->buttons());
    d->window.ResetCursor();
    const Point point = PointOf(event->position());
    client->OnMouseMove(KeysOf(event->buttons(), event->modifiers()), point);
    // The move may have drawn on the surface directly (the rubber band).
    update();
    emit mouseMoved(point.x, point.y);
}

void KestrinWidget::wheelEvent(QWheelEvent* event)
{
    event->accept();
    WindowClient* client = d->window.Client();
    if (!client)
        return;
    // One message a notch: fine-grained wheels add up to whole notches.
    d->wheelRest += event->angleDelta().y();
    const unsigned keys = KeysOf(event->buttons(), event->modifiers());
    const QPointF global = event->globalPosition();
    const Point point = PointOf(global);
    while (d->wheelRest >= kWheelDelta || d->wheelRest <= -kWheelDelta) {
        const int delta = d->wheelRest > 0 ? kWheelDelta : -kWheelDelta;
        d->wheelRest -= delta;
        client->OnMouseWheel(keys, delta, point);
    }
    update();
}

bool KestrinWidget::eventFilter(QObject* watched, QEvent* event)
{
    for (const ScrollBar which : {ScrollBar::Horizontal, ScrollBar::Vertical}) {
        Window::Bar& bar = d->window.BarOf(which);
        if (watched != bar.bar)
            continue;
        if (event->type() == QEvent::Wheel) {
            // The wheel over a bar is the window's wheel, as anywhere else on it.
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && bar.stepping) {
            bar.stepping = false;
            if (WindowClient* client = d->window.Client()) {
                if (which == ScrollBar::Horizontal)
                    client->OnHScroll(ScrollRequest::EndScroll, 0);
                else
                    client->OnVScroll(ScrollRequest::EndScroll, 0);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrin::qt
