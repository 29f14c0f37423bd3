// The public header is enough to host a control and drive it by name.
#include <kestrin/kestrin.h>
#include <kestrin/module.h>

#include <gtest/gtest.h>

namespace {

// The installed header names the class and ProgID the module registers.
static_assert(kestrin::kControlClassId == kestrin::CLSID_Kestrin);

TEST(PublicApi, HostsAControlAndCallsItByName)
{
    kestrin::HeadlessServices services(false);
    kestrin::HeadlessWindow window({640, 480});
    auto control = kestrin::CKestrinCtrl::Create(services);
    ASSERT_TRUE(window.Create(*control));
    kestrin::DispId id = 0;
    ASSERT_EQ(kestrin::GetIDOfName(*control, "xzoomvalue", id), kestrin::S_OK);
    const kestrin::Variant value = kestrin::Variant::FromDouble(2.0);
    ASSERT_EQ(control->Invoke(id, kestrin::InvokeKind::PropertyPut, {&value, 1}, nullptr, nullptr, nullptr),
              kestrin::S_OK);
    kestrin::Variant result;
    ASSERT_EQ(control->Invoke(id, kestrin::InvokeKind::PropertyGet, {}, &result, nullptr, nullptr), kestrin::S_OK);
    EXPECT_EQ(result.AsDouble(), 2.0);
    window.Destroy();
}

}  // namespace
