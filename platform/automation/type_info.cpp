/*
 * Builds interface descriptions from text tables and answers lookups on them. The registry maps
 * type names to variant types; the InterfaceDesc constructor parses each row's signature against
 * it and stores the finished member. Errors in a table end the process with a message naming the
 * row, so a constructed description has only resolved types and unique names and ids. Lookups are
 * linear scans over the members.
 */
#include "platform/automation/type_info.h"

#include <cstdio>
#include <cstdlib>

namespace kestrin {

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z, independent of the locale; other bytes must match exactly.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The base types go in first, and lookups return the first match, so an enum added later under one
// of these names would not be found.
TypeRegistry::TypeRegistry()
    : m_types {
        {"void", VarType::Empty},
        {"short", VarType::I2},
        {"long", VarType::I4},
        {"float", VarType::R4},
        {"double", VarType::R8},
        {"boolean", VarType::Bool},
        {"BSTR", VarType::Bstr},
        {"OLE_COLOR", VarType::I4},
        {"IDispatch*", VarType::Dispatch},
    }
{
}

void TypeRegistry::AddEnum(std::string_view name, VarType storage)
{
    // Only a view of the name is kept, and it is copied on into the members' types, so the
    // characters must outlive both the registry and the descriptions built from it; a string
    // literal does.
    m_types.push_back({name, storage});
}

std::optional<TypeDesc> TypeRegistry::Find(std::string_view name) const
{
    for (const TypeDesc& type : m_types) {
        // Type names are matched with case, unlike member names: "Long" is not found.
        if (type.name == name)
            return type;
    }
    return std::nullopt;
}

std::string_view MemberKindName(MemberKind kind)
{
    switch (kind) {
    case MemberKind::Property: return "property";
    case MemberKind::Method: return "method";
    case MemberKind::Event: return "event";
    }
    return "?";
}

namespace {

// The precision arguments are needed because the views are slices of a row and need not end in a
// zero.
[[noreturn]] void TableError(std::string_view row, std::string_view what)
{
    std::fprintf(stderr, "interface table: %.*s: %.*s\n", int(row.size()), row.data(), int(what.size()), what.data());
    std::abort();
}

// Strips spaces only; a tab stays part of the text.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

TypeDesc ResolveType(const TypeRegistry& types, std::string_view row, std::string_view name)
{
    const auto type = types.Find(name);
    if (!type)
        TableError(row, name);
    return *type;
}

std::vector<ParamDesc> ParseSignature(const TypeRegistry& types, std::string_view row, std::string_view signature)
{
    std::vector<ParamDesc> params;
    signature = Trim(signature);
    while (!signature.empty()) {
        const std::size_t comma = signature.find(',');
        // Without a comma the length is npos, and substr then takes the rest of the text, which is
        // the last parameter.
        const std::string_view piece = Trim(signature.substr(0, comma));
        // Splits at the last space: in "long Left, short Top" the first piece "long Left" gives
        // type "long" and name "Left". The piece is already trimmed, so a space found here has
        // text on both sides.
        const std::size_t space = piece.rfind(' ');
        if (space == std::string_view::npos)
            TableError(row, piece);
        params.push_back({std::string(Trim(piece.substr(space + 1))), ResolveType(types, row, Trim(piece.substr(0, space)))});
        if (comma == std::string_view::npos)
            break;
        signature = Trim(signature.substr(comma + 1));
    }
    return params;
}

}  // namespace

InterfaceDesc::InterfaceDesc(std::string_view name, const Guid& iid, std::string_view help,
                             std::span<const MemberRow> rows, const TypeRegistry& types)
    : m_name(name), m_iid(iid), m_help(help)
{
    m_members.reserve(rows.size());
    for (const MemberRow& row : rows) {
        MemberDesc member;
        member.name = row.name;
        member.id = row.id;
        member.kind = row.kind;
        member.params = ParseSignature(types, row.name, row.signature);
        member.result = ResolveType(types, row.name, row.result);
        member.help = row.help;
        member.readOnly = row.readOnly;
        member.stock = row.stock;
        // Tested before the member is added, so it is compared only with earlier rows. Names
        // differing only in case, such as "Left" and "left", count as duplicates.
        if (FindByName(member.name) || FindById(member.id))
            TableError(row.name, "duplicate name or id");
        m_members.push_back(std::move(member));
    }
}

// The pointer refers into the description's own member list, so it must not outlive the
// description.
const MemberDesc* InterfaceDesc::FindByName(std::string_view name) const
{
    for (const MemberDesc& member : m_members) {
        if (EqualsIgnoreCase(member.name, name))
            return &member;
    }
    return nullptr;
}

const MemberDesc* InterfaceDesc::FindById(DispId id) const
{
    for (const MemberDesc& member : m_members) {
        if (member.id == id)
            return &member;
    }
    return nullptr;
}

std::string FormatMember(const MemberDesc& member)
{
    char head[48];
    // Right-aligns the id and pads the kind to 8 characters, so names line up in a listing: id 29
    // gives "   29 method   Crop(long Left) : void".
    std::snprintf(head, sizeof head, "%5d %-8s ", member.id, std::string(MemberKindName(member.kind)).c_str());
    std::string line = head;
    line += member.name;
    // A property without parameters is shown bare, while methods and events get parentheses even
    // when empty.
    if (member.kind != MemberKind::Property || !member.params.empty()) {
        line += '(';
        for (std::size_t i = 0; i < member.params.size(); ++i) {
            if (i)
                line += ", ";
            line += member.params[i].type.name;
            line += ' ';
            line += member.params[i].name;
        }
        line += ')';
    }
    line += " : ";
    line += member.result.name;
    if (member.readOnly)
        line += " [readonly]";
    return line;
}

}  // namespace kestrin
