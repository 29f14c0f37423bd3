#include "control/kestrin_ctrl.h"

namespace kestrin {

void CKestrinCtrl::UpdateScrollBars()
{
    WindowHost* window = Window();
    const int overflowX = m_fitToWindow ? 0 : m_displayWidth - m_clientWidth;
    const int overflowY = m_fitToWindow ? 0 : m_displayHeight - m_clientHeight;
    if (!window) {
        m_hBarShown = false;
        m_vBarShown = false;
        return;
    }
    if (m_xScrollBarMode) {
        if (overflowX > 0) {
            ScrollInfo info {0, m_displayWidth, m_clientWidth, window->GetScrollPos(ScrollBar::Horizontal)};
            window->SetScrollInfo(ScrollBar::Horizontal, info, kScrollAll, true);
            window->ShowScrollBar(ScrollBar::Horizontal, true);
            m_hBarShown = true;
        } else {
            window->ShowScrollBar(ScrollBar::Horizontal, false);
            m_hBarShown = false;
        }
        if (overflowY > 0) {
            ScrollInfo info {0, m_displayHeight, m_clientHeight, window->GetScrollPos(ScrollBar::Vertical)};
            window->SetScrollInfo(ScrollBar::Vertical, info, kScrollAll, true);
            window->ShowScrollBar(ScrollBar::Vertical, true);
            m_vBarShown = true;
        } else {
            window->ShowScrollBar(ScrollBar::Vertical, false);
            m_vBarShown = false;
        }
    } else {
        window->ShowScrollBar(ScrollBar::Horizontal, false);
        m_hBarShown = false;
        window->ShowScrollBar(ScrollBar::Vertical, false);
        m_vBarShown = false;
    }
}

}  // namespace kestrin
