// The bodies behind the methods of the interface table: each subsystem lists
// the methods it has built, by dispatch identifier. A method no list names
// answers E_NOTIMPL.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/automation/com.h"
#include "platform/automation/variant.h"

namespace kestrin {

class CKestrinCtrl;

// Arguments already converted to the declared types, in declared order.
class MethodArgs {
public:
    explicit MethodArgs(std::span<const Variant> values) : m_values(values) {}
    std::int16_t Short(std::size_t i) const { return m_values[i].AsShort(); }
    std::int32_t Long(std::size_t i) const { return m_values[i].AsLong(); }
    double Double(std::size_t i) const { return m_values[i].AsDouble(); }
    bool Bool(std::size_t i) const { return m_values[i].AsBool(); }
    const std::string& String(std::size_t i) const { return m_values[i].AsString(); }

private:
    std::span<const Variant> m_values;
};

// Returns the method's result (empty for methods without one).
using MethodInvoker = Variant (*)(CKestrinCtrl& control, const MethodArgs& args);

struct MethodBinding {
    DispId id;
    MethodInvoker invoke;
};

std::span<const MethodBinding> ViewMethods();
std::span<const MethodBinding> EditingMethods();
std::span<const MethodBinding> ImageFileMethods();
std::span<const MethodBinding> PdfMethods();
std::span<const MethodBinding> PresentationMethods();
std::span<const MethodBinding> PrintingMethods();

// The invoker for a method, or null when no subsystem has built it yet.
MethodInvoker FindMethod(DispId id);

}  // namespace kestrin
