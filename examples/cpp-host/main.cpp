// A console host: one control in a headless window of the program's own,
// driven through its typed members and by name through its dispatch
// interface, with a sink for its events.
//
//   cpp-host IMAGE OUTPUT      (writes OUTPUT.png: the image turned by 90 degrees)
#include <kestrin/kestrin.h>
#include <kestrin/control/event_sink.h>

#include <cstdio>
#include <string>

namespace {

// Prints the control's events as they come.
class PrintingSink final : public kestrin::KestrinEventSink {
protected:
    void OnEvent(kestrin::DispId id, std::span<const kestrin::Variant>) override
    {
        std::printf("event %d\n", static_cast<int>(id));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: cpp-host IMAGE OUTPUT\n", stderr);
        return 2;
    }
    kestrin::HeadlessServices services;
    kestrin::HeadlessWindow window({320, 240});
    auto control = kestrin::CKestrinCtrl::Create(services);
    window.Create(*control);
    std::uint32_t cookie = 0;
    control->EventConnections().Advise(kestrin::MakeCom<PrintingSink>(), cookie);

    // Typed members.
    control->LoadImage(argv[1]);
    if (control->GetWidth() == 0) {
        std::fprintf(stderr, "cpp-host: %s: not loaded\n", argv[1]);
        return 1;
    }
    control->Rotate90();
    std::printf("typed: %dx%d\n", control->GetWidth(), control->GetHeight());

    // The same control by name (in any case), as a script would call it.
    kestrin::DispId id = 0;
    if (kestrin::Failed(kestrin::GetIDOfName(*control, "saveaspng", id))) {
        std::fputs("cpp-host: no member SaveAsPng\n", stderr);
        return 1;
    }
    const kestrin::Variant path = kestrin::Variant::FromString(argv[2]);
    kestrin::Variant saved;
    const kestrin::HRESULT hr =
        control->Invoke(id, kestrin::InvokeKind::Method, {&path, 1}, &saved, nullptr, nullptr);
    std::printf("by name: SaveAsPng %s\n", std::string(kestrin::HResultName(hr)).c_str());

    window.Destroy();
    return kestrin::Failed(hr) ? 1 : 0;
}
