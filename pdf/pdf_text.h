// Text of the document: printf-style formatting of object text, and the
// values of the document information dictionary.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kestrin::pdf {

// printf into a string as long as the formatted text, however long; empty
// when the format cannot be formatted.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Turns a UTF-8 information text into the bytes that go between the
// parentheses of a PDF literal string.
//
// Plain ASCII comes out unchanged, balanced parentheses included, so such
// texts keep their exact bytes. Only what would end or bend the string is
// escaped: a backslash, a parenthesis without its partner and a carriage
// return (which a reader would turn into a line feed).
//
// A text with bytes outside ASCII is written as UTF-16BE behind the byte
// order mark FE FF, the form PDF text strings use for characters beyond
// PDFDocEncoding; bytes that are not valid UTF-8 are taken as Latin-1.
// Every byte of that form that is not printable ASCII is written as an
// octal escape so the file stays 7-bit text.
std::string EncodeTextString(std::string_view text);

// The stand-in for an absent creation date: "Friday, December 18, 2026",
// with English day and month names whatever the locale.
std::string FormatDefaultCreationDate(const std::tm& localTime);

}  // namespace kestrin::pdf
