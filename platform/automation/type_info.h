// Descriptions of automation interfaces, built from tables that read like the
// interface definition language: one row a member, with its signature as text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/export.h"

namespace kestrin {

// A type as the interface names it, and the variant type its values travel in.
struct TypeDesc {
    std::string_view name;  // "long", "short", "double", "boolean", "BSTR", "OLE_COLOR", an enum name, "void"
    VarType varType = VarType::Empty;
};

// The named types an interface table may use: the base types plus the
// interface's enumerations, each with the width its values are stored in.
class KESTRIN_API TypeRegistry {
public:
    TypeRegistry();
    void AddEnum(std::string_view name, VarType storage);
    std::optional<TypeDesc> Find(std::string_view name) const;

private:
    std::vector<TypeDesc> m_types;
};

enum class MemberKind : std::uint8_t { Property, Method, Event };

KESTRIN_API std::string_view MemberKindName(MemberKind kind);

struct ParamDesc {
    std::string name;
    TypeDesc type;
};

struct MemberDesc {
    std::string name;
    DispId id = 0;
    MemberKind kind = MemberKind::Method;
    std::vector<ParamDesc> params;
    TypeDesc result;  // a property's type; "void" for methods without a result and for events
    std::string help;
    bool readOnly = false;
    bool stock = false;  // supplied by the control base
};

// One row of a table. `signature` lists the parameters as "type Name, type Name".
struct MemberRow {
    std::string_view name;
    DispId id;
    MemberKind kind;
    std::string_view signature;
    std::string_view result;
    std::string_view help;
    bool readOnly = false;
    bool stock = false;
};

struct EnumValue {
    std::string_view name;
    std::int32_t value;
};

struct EnumDesc {
    std::string_view name;
    Guid guid;
    std::span<const EnumValue> values;
};

class KESTRIN_API InterfaceDesc {
public:
    // Parses the rows; a malformed row or an unknown type name is a programming
    // error and aborts, so a broken table cannot ship.
    InterfaceDesc(std::string_view name, const Guid& iid, std::string_view help, std::span<const MemberRow> rows,
                  const TypeRegistry& types);

    std::string_view Name() const { return m_name; }
    const Guid& Iid() const { return m_iid; }
    std::string_view Help() const { return m_help; }
    std::span<const MemberDesc> Members() const { return m_members; }

    // Case-insensitive, as automation names are.
    const MemberDesc* FindByName(std::string_view name) const;
    const MemberDesc* FindById(DispId id) const;

private:
    std::string m_name;
    Guid m_iid;
    std::string m_help;
    std::vector<MemberDesc> m_members;
};

// The member's declaration as one line: "method  29 Crop(long Left, ...) -> void".
KESTRIN_API std::string FormatMember(const MemberDesc& member);

KESTRIN_API bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace kestrin
