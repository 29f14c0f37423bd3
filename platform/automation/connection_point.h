// Event delivery: sinks connect to a source interface and every event raised
// reaches each of them, synchronously, in the order they connected.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/export.h"

namespace kestrin {

class KESTRIN_API ConnectionPoint {
public:
    explicit ConnectionPoint(const Guid& sourceIid) : m_sourceIid(sourceIid) {}

    const Guid& SourceIid() const { return m_sourceIid; }

    // Keeps a reference to the sink until Unadvise; the cookie is never 0.
    HRESULT Advise(ComPtr<IDispatch> sink, std::uint32_t& cookie);
    HRESULT Unadvise(std::uint32_t cookie);
    std::size_t SinkCount() const { return m_sinks.size(); }

    // Calls the event on every sink connected when it is raised; a sink may
    // connect or disconnect others from inside its handler.
    void Fire(DispId id, std::span<const Variant> arguments);

private:
    struct Connection {
        std::uint32_t cookie;
        ComPtr<IDispatch> sink;
    };
    Guid m_sourceIid;
    std::vector<Connection> m_sinks;
    std::uint32_t m_nextCookie = 1;
};

}  // namespace kestrin
