/*
 * Holds a control's stock properties, saves and loads them, and turns mouse messages into events
 * for connected sinks. Loading, saving and resetting all run the derived class's DoPropExchange
 * with a different exchange object, so one routine fixes both stored order and defaults.
 * Invalidation and mouse capture go through m_window, which is set in OnCreate and cleared in
 * OnDestroy; outside that span the setters still store values but repaint nothing.
 */
#include "platform/control/control_base.h"

namespace kestrin {

ControlBase::ControlBase(HostServices& services, const Guid& eventsIid) : m_services(services), m_events(eventsIid) {}

// Like the other setters here, marks the control modified and repaints it even when the value is
// unchanged. ExchangeBase writes the members directly and does neither.
void ControlBase::SetBackColor(OleColor color)
{
    m_backColor = color;
    SetModifiedFlag();
    InvalidateControl();
}

void ControlBase::SetForeColor(OleColor color)
{
    m_foreColor = color;
    SetModifiedFlag();
    InvalidateControl();
}

void ControlBase::SetAppearance(std::int16_t appearance)
{
    m_appearance = appearance;
    SetModifiedFlag();
    InvalidateControl();
}

void ControlBase::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    SetModifiedFlag();
    InvalidateControl();
}

// Every kind other than PropertyPut is treated as a read. A put needs an argument already of the
// member's type, because the Variant accessors do not convert.
HRESULT ControlBase::InvokeStock(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                                 Variant& result)
{
    const bool put = kind == InvokeKind::PropertyPut;
    switch (member.id) {
    case stock::kBackColor:
        if (put)
            SetBackColor(static_cast<OleColor>(arguments[0].AsLong()));
        else
            result = Variant::FromLong(static_cast<std::int32_t>(m_backColor));
        return S_OK;
    case stock::kForeColor:
        if (put)
            SetForeColor(static_cast<OleColor>(arguments[0].AsLong()));
        else
            result = Variant::FromLong(static_cast<std::int32_t>(m_foreColor));
        return S_OK;
    case stock::kAppearance:
        if (put)
            SetAppearance(arguments[0].AsShort());
        else
            result = Variant::FromShort(m_appearance);
        return S_OK;
    case stock::kEnabled:
        if (put)
            SetEnabled(arguments[0].AsBool());
        else
            result = Variant::FromBool(m_enabled);
        return S_OK;
    case stock::kReadyState:
        if (put)
            return CTL_E_SETNOTSUPPORTED;
        result = Variant::FromLong(m_readyState);
        return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

// The members are first filled with the control's own version, so a save writes it and a load
// whose storage holds no version keeps it.
void ControlBase::ExchangeVersion(PropExchange& exchange, std::uint16_t major, std::uint16_t minor)
{
    m_loadedMajor = major;
    m_loadedMinor = minor;
    exchange.Version(m_loadedMajor, m_loadedMinor);
}

// The call order is the stream layout, since the stream stores no names: 4+4 bytes of extent, 4+4
// of colours, then 2 each for Appearance and Enabled, 20 in all. Reordering the calls would
// misread existing streams.
void ControlBase::ExchangeBase(PropExchange& exchange)
{
    std::int32_t width = m_extent.width;
    std::int32_t height = m_extent.height;
    exchange.Long("_ExtentX", width, 0);
    exchange.Long("_ExtentY", height, 0);
    m_extent = {width, height};
    exchange.Color("BackColor", m_backColor, kDefaultBackColor);
    exchange.Color("ForeColor", m_foreColor, kDefaultForeColor);
    exchange.Short("Appearance", m_appearance, kDefaultAppearance);
    exchange.Bool("Enabled", m_enabled, true);
}

HRESULT ControlBase::LoadFromStream(std::span<const std::uint8_t> bytes)
{
    StreamReadExchange exchange(bytes);
    DoPropExchange(exchange);
    exchange.Finish();
    const std::uint16_t expectedMajor = 1;
    if (exchange.Damaged() || m_loadedMajor != expectedMajor) {
        const HRESULT hr = exchange.Damaged() ? STG_E_READFAULT : STG_E_OLDFORMAT;
        // Values read before the failure are already in the members, so the reset puts them back
        // to their defaults; the extent becomes 0 by 0.
        OnResetState();
        return hr;
    }
    return S_OK;
}

std::vector<std::uint8_t> ControlBase::SaveToStream()
{
    StreamWriteExchange exchange;
    DoPropExchange(exchange);
    return exchange.Take();
}

HRESULT ControlBase::LoadFromPropertyBag(const PropertyBag& bag)
{
    BagReadExchange exchange(bag);
    DoPropExchange(exchange);
    return S_OK;
}

void ControlBase::SaveToPropertyBag(PropertyBag& bag)
{
    BagWriteExchange exchange(bag);
    DoPropExchange(exchange);
}

void ControlBase::OnResetState()
{
    ResetExchange exchange;
    DoPropExchange(exchange);
}

void ControlBase::FireEvent(DispId id, std::span<const Variant> arguments)
{
    m_events.Fire(id, arguments);
}

void ControlBase::InvalidateControl(const RectI* rect, bool erase)
{
    if (!m_window)
        return;
    const Size client = m_window->ClientSize();
    m_window->Invalidate(rect ? *rect : RectI {0, 0, client.width, client.height}, erase);
}

int ControlBase::OnCreate(WindowHost& window, const CreateParams& params)
{
    m_window = &window;
    m_extent = {params.width, params.height};
    return 0;
}

void ControlBase::OnDestroy()
{
    m_window = nullptr;
    // A button still held when the window goes would otherwise keep the mask non-zero, and the
    // next window's first press would not take the capture.
    m_buttonsDown = 0;
}

void ControlBase::OnSize(int width, int height)
{
    m_extent = {width, height};
}

void ControlBase::OnPaint(Surface& surface, const RectI& bounds, const RectI& invalid)
{
    OnDraw(surface, bounds, invalid);
}

void ControlBase::OnDraw(Surface&, const RectI&, const RectI&) {}
void ControlBase::OnHScroll(ScrollRequest, int) {}
void ControlBase::OnVScroll(ScrollRequest, int) {}
void ControlBase::OnMouseWheel(unsigned, int, Point) {}

// Held buttons combine: left and middle together give 1 | 4 = 5.
std::int16_t StockButtonMask(unsigned keys)
{
    std::int16_t mask = 0;
    if (keys & kMouseLeft)
        mask |= kLeftButton;
    if (keys & kMouseRight)
        mask |= kRightButton;
    if (keys & kMouseMiddle)
        mask |= kMiddleButton;
    return mask;
}

std::int16_t StockShiftMask(unsigned keys)
{
    std::int16_t mask = 0;
    if (keys & kMouseShift)
        mask |= kShiftMask;
    if (keys & kMouseControl)
        mask |= kCtrlMask;
    return mask;
}

static void MouseArguments(std::int16_t button, unsigned keys, Point point, Variant (&arguments)[4])
{
    arguments[0] = Variant::FromShort(button);
    arguments[1] = Variant::FromShort(StockShiftMask(keys));
    arguments[2] = Variant::FromLong(point.x);
    arguments[3] = Variant::FromLong(point.y);
}

// Capture is taken at the first button pressed and kept until the last is released. Left then
// right takes the mask from 0 to 1 to 3; releasing left leaves 2, so the capture stays.
void ControlBase::ButtonDown(std::int16_t button, unsigned keys, Point point)
{
    if (m_buttonsDown == 0 && m_window)
        m_window->SetCapture();
    m_buttonsDown |= button;
    Variant arguments[4];
    MouseArguments(button, keys, point, arguments);
    FireEvent(stock::kMouseDown, arguments);
}

void ControlBase::ButtonUp(std::int16_t button, unsigned keys, Point point)
{
    // A release whose press did not reach this control raises nothing.
    if (!(m_buttonsDown & button))
        return;
    m_buttonsDown &= std::int16_t(~button);
    if (m_buttonsDown == 0 && m_window)
        m_window->ReleaseCapture();
    Variant arguments[4];
    MouseArguments(button, keys, point, arguments);
    FireEvent(stock::kMouseUp, arguments);
    // Only the left button clicks. Under capture a release can arrive from outside the client
    // area, and then no Click follows: with a client width of 100, x = 99 is inside, x = 100 and x
    // = -1 are not.
    if (button == kLeftButton) {
        const Size client = m_window ? m_window->ClientSize() : Size {};
        const bool inside = point.x >= 0 && point.y >= 0 && point.x < client.width && point.y < client.height;
        if (inside && !m_inDoubleClick)
            FireEvent(stock::kClick);
        m_inDoubleClick = false;
    }
}

void ControlBase::OnLButtonDown(unsigned keys, Point point)
{
    ButtonDown(kLeftButton, keys, point);
}

void ControlBase::OnLButtonUp(unsigned keys, Point point)
{
    ButtonUp(kLeftButton, keys, point);
}

// Stands in for the second press, so a full double click raises MouseDown, MouseUp, Click,
// MouseDown, DblClick, MouseUp. The flag keeps the final release from raising a second Click.
void ControlBase::OnLButtonDblClk(unsigned keys, Point point)
{
    ButtonDown(kLeftButton, keys, point);
    m_inDoubleClick = true;
    FireEvent(stock::kDblClick);
}

void ControlBase::OnRButtonDown(unsigned keys, Point point)
{
    ButtonDown(kRightButton, keys, point);
}

void ControlBase::OnRButtonUp(unsigned keys, Point point)
{
    ButtonUp(kRightButton, keys, point);
}

// Unlike the press and release events, which name one button, the button argument here is the mask
// of all stock buttons held.
void ControlBase::OnMouseMove(unsigned keys, Point point)
{
    Variant arguments[4];
    MouseArguments(StockButtonMask(keys), keys, point, arguments);
    FireEvent(stock::kMouseMove, arguments);
}

}  // namespace kestrin
