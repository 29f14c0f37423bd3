#include "platform/imaging/status.h"

namespace kestrin::imaging {

std::string_view StatusMessage(Status status)
{
    switch (status) {
    case Status::Ok: return "success";
    case Status::Failed: return "generic error";
    case Status::InvalidParameter: return "invalid parameter";
    case Status::OutOfMemory: return "out of memory";
    case Status::ObjectBusy: return "object busy";
    case Status::InsufficientBuffer: return "insufficient buffer";
    case Status::NotImplemented: return "not implemented";
    case Status::SystemError: return "system error";
    case Status::WrongState: return "wrong state";
    case Status::Aborted: return "aborted";
    case Status::FileNotFound: return "file not found";
    case Status::ValueOverflow: return "value overflow";
    case Status::AccessDenied: return "access denied";
    case Status::UnknownImageFormat: return "unknown or damaged image format";
    case Status::FontFamilyNotFound: return "font family not found";
    case Status::FontStyleNotFound: return "font style not found";
    case Status::NotTrueTypeFont: return "not a TrueType font";
    case Status::UnsupportedVersion: return "unsupported library version";
    case Status::NotStarted: return "library not initialised";
    case Status::PropertyNotFound: return "property not found";
    case Status::PropertyNotSupported: return "property not supported";
    }
    return "unknown status";
}

}  // namespace kestrin::imaging
