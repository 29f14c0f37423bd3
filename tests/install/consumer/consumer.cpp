// A program built against an installed Kestrin: creates a control through
// the module's class factory and another by ProgID through the registry,
// loads an image into each by calling members by name, and prints the
// image's size as each control reports it.
//
//   consumer IMAGE     (KESTRIN_REGISTRY names a registry file it may write)
#include <kestrin/module.h>

#include <cstdio>
#include <string>

namespace {

bool Call(kestrin::IDispatch& control, const char* name, std::span<const kestrin::Variant> arguments,
          kestrin::Variant& result)
{
    kestrin::DispId id = 0;
    if (kestrin::Failed(kestrin::GetIDOfName(control, name, id))) {
        std::fprintf(stderr, "consumer: no member %s\n", name);
        return false;
    }
    const kestrin::HRESULT hr =
        control.Invoke(id, kestrin::InvokeKind::Method, arguments, &result, nullptr, nullptr);
    if (kestrin::Failed(hr)) {
        std::fprintf(stderr, "consumer: %s: %s\n", name, std::string(kestrin::HResultName(hr)).c_str());
        return false;
    }
    return true;
}

bool PrintSize(kestrin::IDispatch& control, const char* image)
{
    const kestrin::Variant path = kestrin::Variant::FromString(image);
    kestrin::Variant loaded, width, height;
    // Member names are matched without regard to case.
    if (!Call(control, "loadimage", {&path, 1}, loaded))
        return false;
    if (!Call(control, "GetCurrentImageWidth", {}, width) || !Call(control, "GetCurrentImageHeight", {}, height))
        return false;
    std::printf("%sx%s\n", width.ToDisplayString().c_str(), height.ToDisplayString().c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: consumer IMAGE\n", stderr);
        return 2;
    }
    kestrin::ComPtr<kestrin::IDispatch> control;
    if (const kestrin::HRESULT hr = kestrin::CreateControl(control); kestrin::Failed(hr)) {
        std::fprintf(stderr, "consumer: CreateControl: %s\n", std::string(kestrin::HResultName(hr)).c_str());
        return 1;
    }
    if (!PrintSize(*control, argv[1]))
        return 1;
    control.Reset();

    if (kestrin::Failed(DllRegisterServer())) {
        std::fputs("consumer: DllRegisterServer failed\n", stderr);
        return 1;
    }
    kestrin::IDispatch* object = nullptr;
    std::string error;
    const kestrin::HRESULT hr = kestrin::CreateObjectFromRegistry(kestrin::kControlProgId, kestrin::IID_IDispatch,
                                                                  reinterpret_cast<void**>(&object), nullptr, &error);
    if (kestrin::Failed(hr)) {
        std::fprintf(stderr, "consumer: %s: %s %s\n", std::string(kestrin::kControlProgId).c_str(),
                     std::string(kestrin::HResultName(hr)).c_str(), error.c_str());
        return 1;
    }
    const auto registered = kestrin::ComPtr<kestrin::IDispatch>::Adopt(object);
    const bool ok = PrintSize(*registered, argv[1]);
    DllUnregisterServer();
    return ok ? 0 : 1;
}
