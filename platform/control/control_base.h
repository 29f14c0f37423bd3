// The windowed control base: stock properties, persistence through one
// exchange routine, the modified flag, colour translation, event firing,
// control flags, and the default handling of window messages (mouse capture
// and the stock mouse events).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/connection_point.h"
#include "platform/automation/type_info.h"
#include "platform/control/colors.h"
#include "platform/control/property_exchange.h"
#include "platform/export.h"
#include "platform/host/host_services.h"
#include "platform/window/window_client.h"

namespace kestrin {

// Stock dispatch identifiers.
namespace stock {
inline constexpr DispId kBackColor = -501;
inline constexpr DispId kForeColor = -513;
inline constexpr DispId kEnabled = -514;
inline constexpr DispId kAppearance = -520;
inline constexpr DispId kReadyState = -525;
inline constexpr DispId kAboutBox = -552;
inline constexpr DispId kClick = -600;
inline constexpr DispId kDblClick = -601;
inline constexpr DispId kMouseDown = -605;
inline constexpr DispId kMouseMove = -606;
inline constexpr DispId kMouseUp = -607;
inline constexpr DispId kReadyStateChange = -609;
}  // namespace stock

// Control flags, with the platform's values.
enum ControlFlags : unsigned {
    kFastBeginPaint = 0x01,
    kClipPaintDC = 0x02,
    kPointerInactive = 0x04,
    kNoFlickerActivate = 0x08,
    kWindowlessActivate = 0x10,
    kCanOptimizeDraw = 0x20,
};

// Button and shift masks of the stock mouse events.
enum StockMouseMasks : std::int16_t {
    kLeftButton = 1,
    kRightButton = 2,
    kMiddleButton = 4,
    kShiftMask = 1,
    kCtrlMask = 2,
};

class KESTRIN_API ControlBase : public WindowClient {
public:
    ControlBase(HostServices& services, const Guid& eventsIid);
    ~ControlBase() override = default;
    ControlBase(const ControlBase&) = delete;
    ControlBase& operator=(const ControlBase&) = delete;

    // Stock properties.
    OleColor BackColor() const { return m_backColor; }
    OleColor ForeColor() const { return m_foreColor; }
    std::int16_t Appearance() const { return m_appearance; }
    bool Enabled() const { return m_enabled; }
    std::int32_t ReadyState() const { return m_readyState; }
    void SetBackColor(OleColor color);
    void SetForeColor(OleColor color);
    void SetAppearance(std::int16_t appearance);
    void SetEnabled(bool enabled);

    // Reads or writes a stock property for the dispatcher.
    HRESULT InvokeStock(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments, Variant& result);

    // Persistence. A damaged stream leaves every property at its default and
    // fails with STG_E_READFAULT (truncated or malformed data) or
    // STG_E_OLDFORMAT (an unknown major version).
    HRESULT LoadFromStream(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> SaveToStream();
    HRESULT LoadFromPropertyBag(const PropertyBag& bag);
    void SaveToPropertyBag(PropertyBag& bag);
    // Runs the exchange routine in reset mode.
    virtual void OnResetState();

    void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    bool IsModified() const { return m_modified; }

    virtual unsigned GetControlFlags() const { return kClipPaintDC; }

    // Raises an event on every connected sink.
    void FireEvent(DispId id, std::span<const Variant> arguments = {});
    ConnectionPoint& EventConnections() { return m_events; }

    WindowHost* Window() const { return m_window; }
    HostServices& Services() const { return m_services; }
    // Invalidates `rect` (the whole client area when null) with or without erase.
    void InvalidateControl(const RectI* rect = nullptr, bool erase = true);

    // Default message handling.
    int OnCreate(WindowHost& window, const CreateParams& params) override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnPaint(Surface& surface, const RectI& bounds, const RectI& invalid) override;
    void OnHScroll(ScrollRequest request, int pos) override;
    void OnVScroll(ScrollRequest request, int pos) override;
    void OnMouseWheel(unsigned keys, int delta, Point point) override;
    void OnLButtonDown(unsigned keys, Point point) override;
    void OnLButtonUp(unsigned keys, Point point) override;
    void OnLButtonDblClk(unsigned keys, Point point) override;
    void OnRButtonDown(unsigned keys, Point point) override;
    void OnRButtonUp(unsigned keys, Point point) override;
    void OnMouseMove(unsigned keys, Point point) override;

protected:
    // The control's exchange routine; it calls ExchangeVersion, then
    // ExchangeBase, then exchanges its own properties.
    virtual void DoPropExchange(PropExchange& exchange) = 0;
    void ExchangeVersion(PropExchange& exchange, std::uint16_t major, std::uint16_t minor);
    // The control's size and the stock properties, with their own defaults.
    void ExchangeBase(PropExchange& exchange);
    // Paint hook: the bounds rectangle is the client area.
    virtual void OnDraw(Surface& surface, const RectI& bounds, const RectI& invalid);
    void SetReadyState(std::int32_t state) { m_readyState = state; }

    static constexpr OleColor kDefaultBackColor = kSystemWindow;
    static constexpr OleColor kDefaultForeColor = kSystemWindowText;
    static constexpr std::int16_t kDefaultAppearance = 0;

private:
    void ButtonDown(std::int16_t button, unsigned keys, Point point);
    void ButtonUp(std::int16_t button, unsigned keys, Point point);

    HostServices& m_services;
    WindowHost* m_window = nullptr;
    ConnectionPoint m_events;
    bool m_modified = false;
    OleColor m_backColor = kDefaultBackColor;
    OleColor m_foreColor = kDefaultForeColor;
    std::int16_t m_appearance = kDefaultAppearance;
    bool m_enabled = true;
    std::int32_t m_readyState = 0;
    Size m_extent;
    std::uint16_t m_loadedMajor = 0;
    std::uint16_t m_loadedMinor = 0;
    std::int16_t m_buttonsDown = 0;
    bool m_inDoubleClick = false;
};

// The stock mouse event arguments for these message flags.
KESTRIN_API std::int16_t StockButtonMask(unsigned keys);
KESTRIN_API std::int16_t StockShiftMask(unsigned keys);

}  // namespace kestrin
