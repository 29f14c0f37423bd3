// The dispatch interface of the control: every member of the interface
// table bound to the member function of the same name.
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "control/control_parts.h"
#include "control/interface.h"
#include "control/member_bindings.h"

namespace kestrin {

namespace {

#define KESTRIN_METHOD(name) Bind<&CKestrinCtrl::name>(#name)
#define KESTRIN_PROPERTY(name) BindProperty<&CKestrinCtrl::name, &CKestrinCtrl::Set##name>(#name)

constexpr MethodBinding kMethods[] = {
    KESTRIN_METHOD(MoveXTo),
    KESTRIN_METHOD(GetHorzScrollBarPos),
    KESTRIN_METHOD(GetVertScrollBarPos),
    KESTRIN_METHOD(SetScrollBarPos),
    KESTRIN_METHOD(MoveYTo),
    KESTRIN_METHOD(ClearImage),
    KESTRIN_METHOD(CopySelectionToClipboard),
    KESTRIN_METHOD(CopyToClipboard),
    KESTRIN_METHOD(CreateTiffThumbnail),
    KESTRIN_METHOD(Crop),
    KESTRIN_METHOD(DrawFillOutlineText),
    KESTRIN_METHOD(DrawImage),
    KESTRIN_METHOD(DrawOutlineText),
    KESTRIN_METHOD(DrawShadowText),
    KESTRIN_METHOD(DrawText),
    KESTRIN_METHOD(DrawTransparencyImage),
    KESTRIN_METHOD(DrawWaterMarkImage),
    KESTRIN_METHOD(DrawWaterMarkText),
    KESTRIN_METHOD(Flip),
    KESTRIN_METHOD(GetCurrentImageHeight),
    KESTRIN_METHOD(GetCurrentImageWidth),
    KESTRIN_METHOD(GetHeight),
    KESTRIN_METHOD(GetImageXpos),
    KESTRIN_METHOD(GetImageYpos),
    KESTRIN_METHOD(GetMouseXpos),
    KESTRIN_METHOD(GetMouseYpos),
    KESTRIN_METHOD(GetPixelBlue),
    KESTRIN_METHOD(GetPixelColor),
    KESTRIN_METHOD(GetPixelGreen),
    KESTRIN_METHOD(GetPixelRed),
    KESTRIN_METHOD(GetSelectionHeight),
    KESTRIN_METHOD(GetSelectionLeft),
    KESTRIN_METHOD(GetSelectionTop),
    KESTRIN_METHOD(GetSelectionWidth),
    KESTRIN_METHOD(GetTextFont),
    KESTRIN_METHOD(GetTextFontCount),
    KESTRIN_METHOD(GetTiffThumbnailCount),
    KESTRIN_METHOD(GetTiffThumbnailName),
    KESTRIN_METHOD(GetUndo),
    KESTRIN_METHOD(GetWidth),
    KESTRIN_METHOD(Invert),
    KESTRIN_METHOD(MoveTiffPage),
    KESTRIN_METHOD(MoveTo),
    KESTRIN_METHOD(PrintImage),
    KESTRIN_METHOD(PrintImageBySize),
    KESTRIN_METHOD(Recolor),
    KESTRIN_METHOD(Resize),
    KESTRIN_METHOD(RestoreScrollBarPos),
    KESTRIN_METHOD(Rotate180),
    KESTRIN_METHOD(Rotate270),
    KESTRIN_METHOD(Rotate90),
    KESTRIN_METHOD(SaveAsBmp),
    KESTRIN_METHOD(SaveAsEmf),
    KESTRIN_METHOD(SaveAsGif),
    KESTRIN_METHOD(SaveAsJpeg),
    KESTRIN_METHOD(SaveAsMultipagePdf),
    KESTRIN_METHOD(SaveAsMultipageTiff),
    KESTRIN_METHOD(SaveAsPdf),
    KESTRIN_METHOD(SaveAsPng),
    KESTRIN_METHOD(SaveAsTiff),
    KESTRIN_METHOD(SaveAsWmf),
    KESTRIN_METHOD(SetBlue),
    KESTRIN_METHOD(SetContrast),
    KESTRIN_METHOD(SetGamma),
    KESTRIN_METHOD(SetGreen),
    KESTRIN_METHOD(SetLightness),
    KESTRIN_METHOD(SetPdfAuthor),
    KESTRIN_METHOD(SetPdfCreator),
    KESTRIN_METHOD(SetPdfDateTime),
    KESTRIN_METHOD(SetPdfKeyword),
    KESTRIN_METHOD(SetPdfProducer),
    KESTRIN_METHOD(SetPdfSubject),
    KESTRIN_METHOD(SetPdfTitle),
    KESTRIN_METHOD(SetRed),
    KESTRIN_METHOD(SetSaturation),
    KESTRIN_METHOD(SetThreshold),
    KESTRIN_METHOD(ShiftX),
    KESTRIN_METHOD(ShiftY),
    KESTRIN_METHOD(Undo),
    KESTRIN_METHOD(Zoom),
    KESTRIN_METHOD(ZoomByOriginal),
    KESTRIN_METHOD(ZoomToFit),
    KESTRIN_METHOD(ZoomToFitByHeight),
    KESTRIN_METHOD(ZoomToFitByWidth),
    KESTRIN_METHOD(SetTiffDateTime),
    KESTRIN_METHOD(SetTiffArtist),
    KESTRIN_METHOD(SetTiffDescription),
    KESTRIN_METHOD(SetTiffDocumentName),
    KESTRIN_METHOD(SetTiffEquipMake),
    KESTRIN_METHOD(SetTiffEquipModel),
    KESTRIN_METHOD(SetTiffHostComputer),
    KESTRIN_METHOD(SetTiffSoftwareUsed),
    KESTRIN_METHOD(SetTiffCopyright),
    KESTRIN_METHOD(LoadImage),
    KESTRIN_METHOD(LoadTiffPage),
    KESTRIN_METHOD(PrintToDefaultPrinter),
    KESTRIN_METHOD(FitToWindow),
    KESTRIN_METHOD(PrintToDefaultPrinterBySize),
    KESTRIN_METHOD(PrintToPrintServer),
    KESTRIN_METHOD(PrintToPrintServerBySize),
    KESTRIN_METHOD(LoadTIF),
    KESTRIN_METHOD(ConvertToJPG),
    KESTRIN_METHOD(GetImgCountFromFolder),
    KESTRIN_METHOD(GetImgNameFromFolder),
    KESTRIN_METHOD(ConvertToMultipageTIF),
    KESTRIN_METHOD(ConvertToBMP),
    KESTRIN_METHOD(ConvertToMultipagePDF),
    KESTRIN_METHOD(ConvertToGIF),
    KESTRIN_METHOD(ConvertToEMF),
    KESTRIN_METHOD(ConvertToWMF),
    KESTRIN_METHOD(ConvertToPNG),
    KESTRIN_METHOD(ConvertToTIF),
    KESTRIN_METHOD(ImgToBmp),
    KESTRIN_METHOD(ImgToBlackWhite),
    KESTRIN_METHOD(ImgToGrayScaled),
    KESTRIN_METHOD(GetTiffPageCount),
    KESTRIN_METHOD(SetTiffTitle),
};

constexpr PropertyBinding kProperties[] = {
    KESTRIN_PROPERTY(XBorderWidth),
    KESTRIN_PROPERTY(XBorderColor),
    KESTRIN_PROPERTY(XShowBorder),
    KESTRIN_PROPERTY(XBackStyle),
    KESTRIN_PROPERTY(XAlign),
    KESTRIN_PROPERTY(XMovementMode),
    KESTRIN_PROPERTY(XSelectionMode),
    KESTRIN_PROPERTY(XFileName),
    KESTRIN_PROPERTY(XTextBold),
    KESTRIN_PROPERTY(XTextColor),
    KESTRIN_PROPERTY(XTextFont),
    KESTRIN_PROPERTY(XTextItalic),
    KESTRIN_PROPERTY(XTextSize),
    KESTRIN_PROPERTY(XTiffCompression),
    KESTRIN_PROPERTY(XZoomValue),
    KESTRIN_PROPERTY(XJpegQuality),
    KESTRIN_PROPERTY(XSumbitUndo),
    KESTRIN_PROPERTY(XScrollBarMode),
};

#undef KESTRIN_METHOD
#undef KESTRIN_PROPERTY

std::string TypeList(std::span<const VarType> types)
{
    std::string list;
    for (const VarType type : types) {
        if (!list.empty())
            list += ", ";
        list += VarTypeName(type);
    }
    return list;
}

// A binding that does not match the interface is a programming error: calls
// through it would hand members arguments of other types. Checked once.
void RequireBindingsMatch()
{
    static const bool checked = [] {
        const std::vector<std::string> problems = CheckBindings(KestrinInterface());
        for (const std::string& problem : problems)
            std::fprintf(stderr, "kestrin: %s\n", problem.c_str());
        if (!problems.empty())
            std::abort();
        return true;
    }();
    (void)checked;
}

template <typename Binding>
std::unordered_map<DispId, const Binding*> IndexById(std::span<const Binding> bindings)
{
    RequireBindingsMatch();
    std::unordered_map<DispId, const Binding*> index;
    for (const Binding& binding : bindings)
        index.emplace(KestrinInterface().FindByName(binding.name)->id, &binding);
    return index;
}

}  // namespace

std::span<const MethodBinding> MethodBindings()
{
    return kMethods;
}

std::span<const PropertyBinding> PropertyBindings()
{
    return kProperties;
}

std::vector<std::string> CheckBindings(const InterfaceDesc& description)
{
    std::vector<std::string> problems;
    const auto resultType = [](const MemberDesc& member) { return member.result.varType; };
    for (const MethodBinding& binding : kMethods) {
        const MemberDesc* member = description.FindByName(binding.name);
        if (!member || member->kind != MemberKind::Method || member->name != binding.name) {
            problems.push_back(std::string(binding.name) + ": no such method in " + std::string(description.Name()));
            continue;
        }
        std::vector<VarType> declared;
        for (const ParamDesc& param : member->params)
            declared.push_back(param.type.varType);
        if (!std::equal(declared.begin(), declared.end(), binding.params.begin(), binding.params.end()))
            problems.push_back(std::string(binding.name) + ": takes (" + TypeList(binding.params) + "), declared ("
                               + TypeList(declared) + ")");
        if (resultType(*member) != binding.result)
            problems.push_back(std::string(binding.name) + ": returns " + std::string(VarTypeName(binding.result))
                               + ", declared " + std::string(VarTypeName(resultType(*member))));
    }
    for (const PropertyBinding& binding : kProperties) {
        const MemberDesc* member = description.FindByName(binding.name);
        if (!member || member->kind != MemberKind::Property || member->name != binding.name)
            problems.push_back(std::string(binding.name) + ": no such property in " + std::string(description.Name()));
        else if (member->result.varType != binding.type)
            problems.push_back(std::string(binding.name) + ": is " + std::string(VarTypeName(binding.type))
                               + ", declared " + std::string(VarTypeName(member->result.varType)));
    }
    for (const MemberDesc& member : description.Members()) {
        if (member.stock || member.kind == MemberKind::Event)
            continue;
        const bool bound = member.kind == MemberKind::Method
                               ? std::any_of(std::begin(kMethods), std::end(kMethods),
                                             [&](const MethodBinding& b) { return b.name == member.name; })
                               : std::any_of(std::begin(kProperties), std::end(kProperties),
                                             [&](const PropertyBinding& b) { return b.name == member.name; });
        if (!bound)
            problems.push_back(member.name + ": not bound");
    }
    return problems;
}

const MethodBinding* FindMethod(DispId id)
{
    static const auto index = IndexById<MethodBinding>(kMethods);
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

const PropertyBinding* FindProperty(DispId id)
{
    static const auto index = IndexById<PropertyBinding>(kProperties);
    const auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
}

HRESULT CKestrinCtrl::GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids)
{
    return m_parts->dispatcher.GetIDsOfNames(names, ids);
}

HRESULT CKestrinCtrl::Invoke(DispId id, InvokeKind kind, std::span<const Variant> arguments, Variant* result,
                             ExceptionInfo* exception, unsigned* badArgument)
{
    // The caller's reference may be the last one a member's event handler
    // releases; hold one for the duration of the call.
    const ComPtr<CKestrinCtrl> self(this);
    return m_parts->dispatcher.Invoke(*this, id, kind, arguments, result, exception, badArgument);
}

HRESULT CKestrinCtrl::InvokeMember(const MemberDesc& member, InvokeKind kind, std::span<const Variant> arguments,
                                   Variant& result)
{
    if (member.id == stock::kAboutBox) {
        Services().ShowModalDialog(1);
        return S_OK;
    }
    if (member.stock)
        return InvokeStock(member, kind, arguments, result);
    if (member.kind == MemberKind::Property) {
        const PropertyBinding* property = FindProperty(member.id);
        if (!property)
            return DISP_E_MEMBERNOTFOUND;
        if (kind == InvokeKind::PropertyPut)
            property->put(*this, arguments[0]);
        else
            result = property->get(*this);
        return S_OK;
    }
    const MethodBinding* method = FindMethod(member.id);
    if (!method)
        return E_NOTIMPL;
    result = method->invoke(*this, arguments);
    return S_OK;
}

}  // namespace kestrin
