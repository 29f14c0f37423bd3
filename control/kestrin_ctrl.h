// CKestrinCtrl, the one control class: the persisted properties, the working
// state every subsystem shares, and the automation members. Each subsystem's
// members are defined in that subsystem's folder; this header names them all.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatcher.h"
#include "platform/control/control_base.h"
#include "platform/files/temp_directory.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/library.h"

namespace kestrin {

// One file of the page list of multipage output.
struct PageFileEntry {
    std::string path;
};

// Pixel width and height of an undo snapshot.
struct ImageSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class CKestrinCtrl final : public ControlBase, public IDispatch, private DispatchTarget {
public:
    // Creates a control with one reference, owned by the returned pointer.
    static ComPtr<CKestrinCtrl> Create(HostServices& services);

    // IUnknown / IDispatch
    HRESULT QueryInterface(const Guid& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids) override;
    HRESULT Invoke(DispId id, InvokeKind kind, std::span<const Variant> arguments, Variant* result,
                   ExceptionInfo* exception, unsigned* badArgument) override;

    // Control base
    unsigned GetControlFlags() const override;
    void OnResetState() override;
    int OnCreate(WindowHost& window, const CreateParams& params) override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;

    // The control's private temporary directory, which stands for the host
    // folder (and the fixed places of drive C).
    const std::string& HostFolder() const { return m_hostFolder; }

    // Persisted properties (read side, for hosts and tests).
    std::int16_t XAlign() const { return m_xAlign; }
    std::int16_t XBackStyle() const { return m_xBackStyle; }
    OleColor XBorderColor() const { return m_xBorderColor; }
    double XBorderWidth() const { return m_xBorderWidth; }
    const std::string& XFileName() const { return m_xFileName; }
    std::int32_t XJpegQuality() const { return m_xJpegQuality; }
    bool XMovementMode() const { return m_xMovementMode; }
    bool XScrollBarMode() const { return m_xScrollBarMode; }
    bool XSelectionMode() const { return m_xSelectionMode; }
    bool XShowBorder() const { return m_xShowBorder; }
    bool XSumbitUndo() const { return m_xSumbitUndo; }
    bool XTextBold() const { return m_xTextBold; }
    const std::string& XTextFont() const { return m_xTextFont; }
    bool XTextItalic() const { return m_xTextItalic; }
    std::int16_t XTextSize() const { return m_xTextSize; }
    std::int32_t XTiffCompression() const { return m_xTiffCompression; }
    double XZoomValue() const { return m_xZoomValue; }
    OleColor XTextColor() const { return m_xTextColor; }

    // Property writes: store, then run the change handler.
    void SetXAlign(std::int16_t value);
    void SetXBackStyle(std::int16_t value);
    void SetXBorderColor(OleColor value);
    void SetXBorderWidth(double value);
    void SetXFileName(const std::string& value);
    void SetXJpegQuality(std::int32_t value);
    void SetXMovementMode(bool value);
    void SetXScrollBarMode(bool value);
    void SetXSelectionMode(bool value);
    void SetXShowBorder(bool value);
    void SetXSumbitUndo(bool value);
    void SetXTextBold(bool value);
    void SetXTextFont(const std::string& value);
    void SetXTextItalic(bool value);
    void SetXTextSize(std::int16_t value);
    void SetXTiffCompression(std::int32_t value);
    void SetXZoomValue(double value);
    void SetXTextColor(OleColor value);

    // The members of each subsystem, declared in its own folder.
#include "view/view_members.h"
#include "editing/editing_members.h"
#include "imagefiles/imagefile_members.h"
#include "pdf/save/pdf_members.h"
#include "presentation/presentation_members.h"
#include "printing/printing_members.h"

public:
    // The view fields, read by tests and the hosts.
    int ClientWidth() const { return m_clientWidth; }
    int ClientHeight() const { return m_clientHeight; }
    bool HasSelection() const { return m_hasSelection; }
    bool EraseBackground() const { return m_eraseBackground; }
    const imaging::Bitmap* Image() const { return m_image.get(); }

protected:
    void DoPropExchange(PropExchange& exchange) override;

private:
    explicit CKestrinCtrl(HostServices& services);
    ~CKestrinCtrl() override;

    HRESULT InvokeMember(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                         Variant& result) override;
    HRESULT InvokeProperty(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                           Variant& result);

    void InvalidateClient();
    void DropSelection();

    friend struct MemberAccess;

    std::atomic<std::uint32_t> m_references {1};
    TableDispatcher m_dispatcher;

    // Persisted properties, in exchange order.
    std::int16_t m_xAlign = 2;
    std::int16_t m_xBackStyle = 0;
    OleColor m_xBorderColor = 0x00FFFFFF;
    double m_xBorderWidth = 1.0;
    std::string m_xFileName;
    std::int32_t m_xJpegQuality = 100;
    bool m_xMovementMode = true;
    bool m_xScrollBarMode = true;
    bool m_xSelectionMode = false;
    bool m_xShowBorder = true;
    bool m_xSumbitUndo = true;
    bool m_xTextBold = false;
    std::string m_xTextFont = "Arial";
    bool m_xTextItalic = false;
    std::int16_t m_xTextSize = 10;
    std::int32_t m_xTiffCompression = 0;
    double m_xZoomValue = 1.0;
    // Not persisted; the control gives it no value of its own, so it starts black.
    OleColor m_xTextColor = 0;

    // View geometry.
    std::int32_t m_clientWidth = 0;
    std::int32_t m_clientHeight = 0;
    std::int32_t m_imageLeft = 0;
    std::int32_t m_imageTop = 0;
    std::int32_t m_displayWidth = 0;
    std::int32_t m_displayHeight = 0;
    bool m_fitToWindow = false;
    bool m_alignPending = false;
    bool m_eraseBackground = false;
    bool m_scrollInitialised = false;
    bool m_hBarShown = false;
    bool m_vBarShown = false;
    bool m_hSavedValid = false;
    bool m_vSavedValid = false;
    std::int32_t m_hSavedPos = 0;
    std::int32_t m_vSavedPos = 0;
    double m_relativeScale = 0;
    double m_absoluteScale = 0;
    bool m_useAbsoluteScale = false;

    // Mouse and selection.
    std::int32_t m_mouseX = 0;
    std::int32_t m_mouseY = 0;
    bool m_dragging = false;
    std::int32_t m_dragLastX = 0;
    std::int32_t m_dragLastY = 0;
    bool m_selecting = false;
    bool m_selectionDrawn = false;
    bool m_hasSelection = false;
    std::int32_t m_selAnchorX = 0;
    std::int32_t m_selAnchorY = 0;
    std::int32_t m_selCurrentX = 0;
    std::int32_t m_selCurrentY = 0;
    std::int32_t m_selOrientation = 0;

    // Images.
    std::unique_ptr<imaging::Bitmap> m_image;
    std::array<std::unique_ptr<imaging::Bitmap>, 10> m_undoImages;
    std::array<ImageSize, 10> m_undoSizes {};
    std::int32_t m_undoTop = 0;
    std::unique_ptr<imaging::Bitmap> m_pageImage;
    std::unique_ptr<std::vector<std::string>> m_fontFamilies;
    imaging::LibraryToken m_gdiplusToken = 0;
    imaging::StartupInput m_gdiplusInput;

    // Temporary places, all inside the private temporary directory.
    PrivateTempDirectory m_tempDirectory;
    std::string m_hostFolder;
    std::string m_tempTiffFolder;
    std::string m_tempTifPath;
    std::string m_tempTifDestPath;
    std::string m_thumbnailFolder;
    std::string m_thumbnailTifPath;
    std::string m_pdfTempPath;
    std::string m_pdfOutputPath;

    // Multipage output and thumbnails.
    std::vector<std::unique_ptr<PageFileEntry>> m_pageFiles;
    PageFileEntry* m_lastPageFile = nullptr;
    std::string m_multipagePath;
    bool m_pageEditEnabled = false;
    std::int32_t m_thumbnailCount = 0;

    // Descriptive texts.
    std::string m_tiffArtist;
    std::string m_tiffCopyright;
    std::string m_tiffDateTime;
    std::string m_tiffDescription;
    std::string m_tiffDocumentName;
    std::string m_tiffEquipMake;
    std::string m_tiffEquipModel;
    std::string m_tiffHostComputer;
    std::string m_tiffSoftwareUsed;
    std::string m_tiffTitle;
    std::string m_pdfAuthor;
    std::string m_pdfCreator;
    std::string m_pdfDateTime;
    std::string m_pdfKeyword;
    std::string m_pdfProducer;
    std::string m_pdfSubject;
    std::string m_pdfTitle;
    std::function<void(std::string_view)> m_pdfProgress;

    // Image-folder listing.
    std::string m_listingType;
    std::int32_t m_listingTarget = 0;
    std::int32_t m_listingCount = 0;
    std::string m_listingFoundPath;

    // Presentation automation.
    ComPtr<IDispatch> m_pptApplication;
    ComPtr<IDispatch> m_pptPresentations;
    ComPtr<IDispatch> m_pptPresentation;
};

}  // namespace kestrin
