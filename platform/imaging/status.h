// Status codes of the imaging library and the Result type that carries
// them. The numeric values are those of the platform imaging library the
// control was written against, so a status read back by a host means the same;
// the names say what each means here (docs/platform.md).
#pragma once

#include <string_view>

#include "platform/result/result.h"

#include "platform/export.h"

namespace kestrin::imaging {

enum class Status : int {
    Ok = 0,
    Failed = 1,  // a failure with no more specific status
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    SystemError = 7,  // a call of the operating system failed: a file that cannot be written, a full disk
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedVersion = 17,
    NotStarted = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

// A short English sentence for logs and error messages.
KESTRIN_API std::string_view StatusMessage(Status status);

// Either a value or the status that explains why there is none; a Status on
// its own is the result of a step that yields nothing.
template <typename T>
using Result = kestrin::Result<T, Status>;

}  // namespace kestrin::imaging
