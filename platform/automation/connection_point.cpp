/*
 * Keeps the connected sinks in a list and passes a raised event to them one after another on the
 * calling thread, discarding the result of each call.
 */
#include "platform/automation/connection_point.h"

#include <algorithm>

namespace kestrin {

HRESULT ConnectionPoint::Advise(ComPtr<IDispatch> sink, std::uint32_t& cookie)
{
    if (!sink)
        return E_POINTER;
    // Removing a sink does not free its number: with cookies 1 and 2 given out and 1 removed, the
    // next sink gets 3.
    cookie = m_nextCookie++;
    m_sinks.push_back({cookie, std::move(sink)});
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie)
{
    const auto found = std::find_if(m_sinks.begin(), m_sinks.end(),
                                    [cookie](const Connection& connection) { return connection.cookie == cookie; });
    if (found == m_sinks.end())
        return CONNECT_E_NOCONNECTION;
    m_sinks.erase(found);
    return S_OK;
}

void ConnectionPoint::Fire(DispId id, std::span<const Variant> arguments)
{
    // A copy, so handlers that connect or disconnect sinks do not disturb the walk.
    const std::vector<Connection> sinks = m_sinks;
    // The copy holds its own references, so a sink removed by an earlier handler still gets this
    // event.
    for (const Connection& connection : sinks)
        connection.sink->Invoke(id, InvokeKind::Method, arguments, nullptr, nullptr, nullptr);
}

}  // namespace kestrin
