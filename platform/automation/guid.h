// 128-bit globally unique identifiers, in the platform's layout.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace kestrin {

struct KESTRIN_API Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4 {};

    friend constexpr bool operator==(const Guid&, const Guid&) = default;
    friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

    // "{e09d739d-ccd4-44ee-8eba-3fbf8be4fc58}", lower-case hex.
    std::string ToString() const;
    // Accepts the form ToString writes, with or without braces, any case.
    static std::optional<Guid> Parse(std::string_view text);
};

inline constexpr Guid kNullGuid {};

}  // namespace kestrin
