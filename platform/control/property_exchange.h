// Property exchange: one routine of the control names each persisted value
// with its type and default; the exchange object loads, saves or resets it.
// Two storage forms: a binary stream (values in order, no names) and a
// property bag (named values).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/control/colors.h"
#include "platform/export.h"

namespace kestrin {

enum class ExchangeMode { Load, Save, Reset };

class KESTRIN_API PropExchange {
public:
    virtual ~PropExchange() = default;
    virtual ExchangeMode Mode() const = 0;
    bool IsLoading() const { return Mode() != ExchangeMode::Save; }

    // The format version: written on save; on load it receives what the
    // storage holds (the caller's values when absent).
    virtual void Version(std::uint16_t& major, std::uint16_t& minor) = 0;
    virtual void Bool(std::string_view name, bool& value, bool defaultValue) = 0;
    virtual void Short(std::string_view name, std::int16_t& value, std::int16_t defaultValue) = 0;
    virtual void Long(std::string_view name, std::int32_t& value, std::int32_t defaultValue) = 0;
    virtual void Double(std::string_view name, double& value, double defaultValue) = 0;
    virtual void Color(std::string_view name, OleColor& value, OleColor defaultValue) = 0;
    virtual void String(std::string_view name, std::string& value, std::string_view defaultValue) = 0;

    // A load met damaged or truncated data.
    bool Damaged() const { return m_damaged; }

protected:
    bool m_damaged = false;
};

// Every value takes its default.
class KESTRIN_API ResetExchange final : public PropExchange {
public:
    ExchangeMode Mode() const override { return ExchangeMode::Reset; }
    void Version(std::uint16_t&, std::uint16_t&) override {}
    void Bool(std::string_view, bool& value, bool defaultValue) override { value = defaultValue; }
    void Short(std::string_view, std::int16_t& value, std::int16_t defaultValue) override { value = defaultValue; }
    void Long(std::string_view, std::int32_t& value, std::int32_t defaultValue) override { value = defaultValue; }
    void Double(std::string_view, double& value, double defaultValue) override { value = defaultValue; }
    void Color(std::string_view, OleColor& value, OleColor defaultValue) override { value = defaultValue; }
    void String(std::string_view, std::string& value, std::string_view defaultValue) override { value = defaultValue; }
};

// The binary stream: little-endian; version as a 32-bit word (major in the
// high half); booleans and shorts 16-bit, longs and colours 32-bit, doubles
// IEEE 64-bit, strings a 32-bit byte count and UTF-8 bytes.
class KESTRIN_API StreamWriteExchange final : public PropExchange {
public:
    ExchangeMode Mode() const override { return ExchangeMode::Save; }
    void Version(std::uint16_t& major, std::uint16_t& minor) override;
    void Bool(std::string_view, bool& value, bool) override;
    void Short(std::string_view, std::int16_t& value, std::int16_t) override;
    void Long(std::string_view, std::int32_t& value, std::int32_t) override;
    void Double(std::string_view, double& value, double) override;
    void Color(std::string_view, OleColor& value, OleColor) override;
    void String(std::string_view, std::string& value, std::string_view) override;

    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    void Put(std::uint64_t value, int bytes);
    std::vector<std::uint8_t> m_bytes;
};

class KESTRIN_API StreamReadExchange final : public PropExchange {
public:
    explicit StreamReadExchange(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    ExchangeMode Mode() const override { return ExchangeMode::Load; }
    void Version(std::uint16_t& major, std::uint16_t& minor) override;
    void Bool(std::string_view, bool& value, bool defaultValue) override;
    void Short(std::string_view, std::int16_t& value, std::int16_t defaultValue) override;
    void Long(std::string_view, std::int32_t& value, std::int32_t defaultValue) override;
    void Double(std::string_view, double& value, double defaultValue) override;
    void Color(std::string_view, OleColor& value, OleColor defaultValue) override;
    void String(std::string_view, std::string& value, std::string_view defaultValue) override;

    // Bytes left over after the last value also mark the stream as damaged.
    void Finish();

private:
    bool Get(std::uint64_t& value, int bytes);
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

// Named values in the order they were written.
class KESTRIN_API PropertyBag {
public:
    void Write(std::string_view name, Variant value);
    const Variant* Read(std::string_view name) const;
    const std::vector<std::pair<std::string, Variant>>& Entries() const { return m_entries; }

    // A readable text form, one "Name=Value" a line; strings escape "\" as
    // "\\" and line breaks as "\n". Values read back as strings and are
    // converted to each property's type on load.
    std::string ToText() const;
    static PropertyBag FromText(std::string_view text);

private:
    std::vector<std::pair<std::string, Variant>> m_entries;
};

class KESTRIN_API BagWriteExchange final : public PropExchange {
public:
    explicit BagWriteExchange(PropertyBag& bag) : m_bag(bag) {}
    ExchangeMode Mode() const override { return ExchangeMode::Save; }
    void Version(std::uint16_t& major, std::uint16_t& minor) override;
    void Bool(std::string_view name, bool& value, bool) override;
    void Short(std::string_view name, std::int16_t& value, std::int16_t) override;
    void Long(std::string_view name, std::int32_t& value, std::int32_t) override;
    void Double(std::string_view name, double& value, double) override;
    void Color(std::string_view name, OleColor& value, OleColor) override;
    void String(std::string_view name, std::string& value, std::string_view) override;

private:
    PropertyBag& m_bag;
};

// Absent values and values that do not convert to the property's type take
// the default.
class KESTRIN_API BagReadExchange final : public PropExchange {
public:
    explicit BagReadExchange(const PropertyBag& bag) : m_bag(bag) {}
    ExchangeMode Mode() const override { return ExchangeMode::Load; }
    void Version(std::uint16_t& major, std::uint16_t& minor) override;
    void Bool(std::string_view name, bool& value, bool defaultValue) override;
    void Short(std::string_view name, std::int16_t& value, std::int16_t defaultValue) override;
    void Long(std::string_view name, std::int32_t& value, std::int32_t defaultValue) override;
    void Double(std::string_view name, double& value, double defaultValue) override;
    void Color(std::string_view name, OleColor& value, OleColor defaultValue) override;
    void String(std::string_view name, std::string& value, std::string_view defaultValue) override;

private:
    bool ReadAs(std::string_view name, VarType type, Variant& out) const;
    const PropertyBag& m_bag;
};

}  // namespace kestrin
