// The conversation with a running office over UNO, in plain C++: every
// call answers with a Result whose error is the office's own message (UNO's
// exceptions end inside the module). The code that speaks
// UNO (uno_office.cpp, the one place that includes UNO headers) lives in the
// module lib/kestrin/libkestrin-office.so with the office's libraries, which
// is loaded when the first office is reached (platform/modules/lazy_module.h);
// the classes here are its interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/result/result.h"

namespace kestrin::office {

// Why a call of the office failed, in the office's words where it gave any.
struct OfficeError {
    std::string message;
};

template <typename T>
using OfficeResult = Result<T, OfficeError>;

struct SlideSize {
    std::int32_t width = 0;   // 1/100 mm
    std::int32_t height = 0;  // 1/100 mm
};

// One document opened in the office. Releasing it does not close it.
class OfficeDocument {
public:
    virtual ~OfficeDocument() = default;

    virtual OfficeResult<std::int32_t> SlideCount() = 0;
    // The size of the first slide (all slides of a presentation share it).
    virtual OfficeResult<SlideSize> SlideSizeOf() = 0;
    // For each slide, whether it is hidden (left out of a slide show); all
    // false for a document without the notion.
    virtual OfficeResult<std::vector<bool>> HiddenSlides() = 0;
    virtual OfficeResult<void> Close() = 0;
    // Writes the whole document to `path` through the office's own PDF
    // export (text stays text), hidden slides included when `hiddenSlides`.
    virtual OfficeResult<void> ExportPdf(const std::string& path, bool hiddenSlides) = 0;
};

// The office module can be loaded (it is, after this): false (with the
// reason) when libkestrin-office.so is missing or the office libraries it
// needs are.
bool OfficeModuleAvailable(std::string& reason);

// The name of the pipe an office with this profile uses to find a running
// instance of itself (the office leaves it behind when it is killed); an
// error when the office module cannot be loaded.
OfficeResult<std::string> SingleInstancePipeName(const std::string& profileUrl);

class UnoOffice {
public:
    // Connects to the office listening on `pipeName`, retrying until
    // `deadline` while `starting()` says the office is still coming up; an
    // error when it cannot (or the office module cannot be loaded).
    static OfficeResult<std::unique_ptr<UnoOffice>> Connect(const std::string& pipeName, std::chrono::steady_clock::time_point deadline,
                                              const std::function<bool()>& starting);
    virtual ~UnoOffice() = default;

    // Loads a document hidden, without running its macros or updating its
    // links, with `password` when it is not empty (a protected document
    // needs it). An error when the office cannot load it; the message says "is password-protected" when the document asks for a
    // password (none or a wrong one was given), "is encrypted" when it is
    // encrypted in a way the office cannot open at all.
    virtual OfficeResult<std::shared_ptr<OfficeDocument>> Load(const std::string& path, bool readOnly, bool asTemplate,
                                                 const std::string& password) = 0;

    static OfficeResult<std::int32_t> SlideCount(OfficeDocument& document) { return document.SlideCount(); }
    static OfficeResult<SlideSize> SlideSizeOf(OfficeDocument& document) { return document.SlideSizeOf(); }
    static OfficeResult<std::vector<bool>> HiddenSlides(OfficeDocument& document) { return document.HiddenSlides(); }

    // Writes slide `index` (0-based) of a document of this office to `path`
    // through the graphic export filter `filterName` ("PNG", "JPG", "BMP",
    // "GIF", "TIF", "EMF", "WMF") at the pixel size given (raster filters).
    virtual OfficeResult<void> ExportSlide(OfficeDocument& document, std::int32_t index, const std::string& path,
                             const std::string& filterName, std::int32_t pixelWidth, std::int32_t pixelHeight) = 0;

    static OfficeResult<void> Close(OfficeDocument& document) { return document.Close(); }
    static OfficeResult<void> ExportPdf(OfficeDocument& document, const std::string& path, bool hiddenSlides)
    {
        return document.ExportPdf(path, hiddenSlides);
    }

    // Draws the picture file `path` (a metafile or any graphic the office
    // reads) into the PNG file `pngPath` at the pixel size given; 0 x 0 takes
    // the picture's own pixel size.
    virtual OfficeResult<void> RenderGraphic(const std::string& path, const std::string& pngPath, std::int32_t pixelWidth,
                               std::int32_t pixelHeight) = 0;

    // The value of one setting of the office's configuration (`path` names
    // the node), as a profile writes it: "true", "3", text; an error when
    // the office has no such setting.
    virtual OfficeResult<std::string> ConfigurationValue(const std::string& path, const std::string& name) = 0;

    // Asks the office to end. Errors of a connection that goes away while it
    // does are expected and ignored.
    virtual void Terminate() = 0;

    // False once the connection to the office is gone (the office ended or
    // is ending): asked after a call failed, to tell a dead office from an
    // error it reported.
    virtual bool Connected() = 0;

    UnoOffice(const UnoOffice&) = delete;
    UnoOffice& operator=(const UnoOffice&) = delete;

protected:
    UnoOffice() = default;
};

// What libkestrin-office.so offers: its entry point kKestrinOfficeEntry,
// called with kOfficeRuntimeVersion, returns the runtime of the module
// (nullptr when the versions differ).
class OfficeRuntime {
public:
    virtual OfficeResult<std::unique_ptr<UnoOffice>> Connect(const std::string& pipeName,
                                                             std::chrono::steady_clock::time_point deadline,
                                                             const std::function<bool()>& starting) = 0;
    virtual OfficeResult<std::string> SingleInstancePipeName(const std::string& profileUrl) = 0;

protected:
    ~OfficeRuntime() = default;
};

inline constexpr char kOfficeModuleName[] = "libkestrin-office.so";
inline constexpr char kKestrinOfficeEntry[] = "kestrin_office_runtime";
// Raised whenever a class of this file changes.
inline constexpr unsigned kOfficeRuntimeVersion = 5;
using OfficeRuntimeEntry = OfficeRuntime* (*)(unsigned version);

}  // namespace kestrin::office
