/*
 * Turns a result code into its symbolic name through one switch over the constants, with a common
 * fallback text for the rest.
 */
#include "platform/automation/hresult.h"

namespace kestrin {

// The returned views point at string literals, so they stay valid for the whole run and the caller
// needs no copy.
std::string_view HResultName(HRESULT hr)
{
    switch (hr) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_POINTER: return "E_POINTER";
    case E_FAIL: return "E_FAIL";
    case E_UNEXPECTED: return "E_UNEXPECTED";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    case CLASS_E_CLASSNOTAVAILABLE: return "CLASS_E_CLASSNOTAVAILABLE";
    case CLASS_E_NOAGGREGATION: return "CLASS_E_NOAGGREGATION";
    case DISP_E_MEMBERNOTFOUND: return "DISP_E_MEMBERNOTFOUND";
    case DISP_E_PARAMNOTFOUND: return "DISP_E_PARAMNOTFOUND";
    case DISP_E_TYPEMISMATCH: return "DISP_E_TYPEMISMATCH";
    case DISP_E_UNKNOWNNAME: return "DISP_E_UNKNOWNNAME";
    case DISP_E_EXCEPTION: return "DISP_E_EXCEPTION";
    case DISP_E_OVERFLOW: return "DISP_E_OVERFLOW";
    case DISP_E_BADPARAMCOUNT: return "DISP_E_BADPARAMCOUNT";
    case CTL_E_SETNOTSUPPORTED: return "CTL_E_SETNOTSUPPORTED";
    // CONNECT_E_NOCONNECTION has the same value, 0x80040200, so it comes back under this name too;
    // a case of its own would be a duplicate label and would not compile.
    case SELFREG_E_TYPELIB: return "SELFREG_E_TYPELIB";
    case SELFREG_E_CLASS: return "SELFREG_E_CLASS";
    case STG_E_READFAULT: return "STG_E_READFAULT";
    case STG_E_OLDFORMAT: return "STG_E_OLDFORMAT";
    }
    return "HRESULT";
}

}  // namespace kestrin
