// What the rows of control/member_list.h expand to: the C++ types of the
// interface's types, and the parameter lists of a row as C++ parameters, as
// argument names and as the interface's signature text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/member_list.h"
#include "platform/control/colors.h"

// clang-format off
#define KESTRIN_PARAM_long std::int32_t
#define KESTRIN_PARAM_short std::int16_t
#define KESTRIN_PARAM_double double
#define KESTRIN_PARAM_boolean bool
#define KESTRIN_PARAM_BSTR const std::string&
#define KESTRIN_PARAM_OLE_COLOR OleColor
#define KESTRIN_PARAM_ImageAlign std::int16_t
#define KESTRIN_PARAM_BackStyle std::int16_t
#define KESTRIN_PARAM_TiffCompression std::int32_t

#define KESTRIN_RESULT_void void
#define KESTRIN_RESULT_long std::int32_t
#define KESTRIN_RESULT_short std::int16_t
#define KESTRIN_RESULT_double double
#define KESTRIN_RESULT_boolean bool
#define KESTRIN_RESULT_BSTR std::string
#define KESTRIN_RESULT_OLE_COLOR OleColor
#define KESTRIN_RESULT_ImageAlign std::int16_t
#define KESTRIN_RESULT_BackStyle std::int16_t
#define KESTRIN_RESULT_TiffCompression std::int32_t

// MACRO applied to each of the arguments, separated by SEPARATOR()
// (the C++20 form of a preprocessor loop: each EXPAND level rescans, so up
// to 256 arguments).
#define KESTRIN_PARENS ()
#define KESTRIN_EXPAND(...) KESTRIN_EXPAND4(KESTRIN_EXPAND4(KESTRIN_EXPAND4(KESTRIN_EXPAND4(__VA_ARGS__))))
#define KESTRIN_EXPAND4(...) KESTRIN_EXPAND3(KESTRIN_EXPAND3(KESTRIN_EXPAND3(KESTRIN_EXPAND3(__VA_ARGS__))))
#define KESTRIN_EXPAND3(...) KESTRIN_EXPAND2(KESTRIN_EXPAND2(KESTRIN_EXPAND2(KESTRIN_EXPAND2(__VA_ARGS__))))
#define KESTRIN_EXPAND2(...) KESTRIN_EXPAND1(KESTRIN_EXPAND1(KESTRIN_EXPAND1(KESTRIN_EXPAND1(__VA_ARGS__))))
#define KESTRIN_EXPAND1(...) __VA_ARGS__
#define KESTRIN_FOR_EACH(MACRO, SEPARATOR, ...) \
    __VA_OPT__(KESTRIN_EXPAND(KESTRIN_FOR_EACH_NEXT(MACRO, SEPARATOR, __VA_ARGS__)))
#define KESTRIN_FOR_EACH_NEXT(MACRO, SEPARATOR, first, ...) \
    MACRO first __VA_OPT__(SEPARATOR() KESTRIN_FOR_EACH_AGAIN KESTRIN_PARENS (MACRO, SEPARATOR, __VA_ARGS__))
#define KESTRIN_FOR_EACH_AGAIN() KESTRIN_FOR_EACH_NEXT
#define KESTRIN_COMMA() ,
#define KESTRIN_NOTHING()

// A row's parameters, (long, X), (BSTR, Path): "std::int32_t X, const
// std::string& Path"; "X, Path"; "long X, BSTR Path".
#define KESTRIN_DECLARE_PARAM(type, name) KESTRIN_PARAM_##type name
#define KESTRIN_PARAM_NAME(type, name) name
#define KESTRIN_PARAM_TEXT(type, name) ", " #type " " #name
#define KESTRIN_PARAMETERS(...) KESTRIN_FOR_EACH(KESTRIN_DECLARE_PARAM, KESTRIN_COMMA, __VA_ARGS__)
#define KESTRIN_ARGUMENTS(...) KESTRIN_FOR_EACH(KESTRIN_PARAM_NAME, KESTRIN_COMMA, __VA_ARGS__)
#define KESTRIN_SIGNATURE(...) \
    ::kestrin::members::AfterFirstSeparator("" KESTRIN_FOR_EACH(KESTRIN_PARAM_TEXT, KESTRIN_NOTHING, __VA_ARGS__))
// clang-format on

namespace kestrin::members {

// ", long X, long Y" without its leading ", ".
constexpr std::string_view AfterFirstSeparator(std::string_view text)
{
    return text.empty() ? text : text.substr(2);
}

}  // namespace kestrin::members
