/*
 * Tests the table that maps program ids to creator functions: how a lookup finds its class, what
 * reaches the creator, and how registrations stack. Where a class is needed, a test registers a
 * creator, asks CreateObjectByProgId for the object, and checks the HRESULT, the target pointer or
 * the fake office's count of created applications. Registrations are shared by the whole process,
 * so a test takes back what it adds, by scope or by hand.
 */
#include <gtest/gtest.h>

#include "platform/automation/object_factory.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

TEST(ObjectFactory, UnknownProgIdIsClassNotAvailable)
{
    ComPtr<IDispatch> object;
    EXPECT_EQ(CreateObjectByProgId("Kestrin.NoSuchThing", {}, object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(object);
}

TEST(ObjectFactory, CreatesByProgIdIgnoringCaseAndPassesTheContext)
{
    testing::FakeOffice fake;
    std::string seenDirectory;
    ScopedObjectClass registration("Kestrin.Test", [&](const ObjectContext& context, ComPtr<IDispatch>& object) {
        seenDirectory = context.tempDirectory;
        object = fake.CreateApplication();
        return S_OK;
    });
    ComPtr<IDispatch> object;
    // The id differs from the registered "Kestrin.Test" in case alone, so an exact comparison of
    // names would end in CLASS_E_CLASSNOTAVAILABLE.
    ASSERT_EQ(CreateObjectByProgId("kestrin.TEST", ObjectContext {"/some/dir"}, object), S_OK);
    EXPECT_TRUE(object);
    EXPECT_EQ(seenDirectory, "/some/dir");
    EXPECT_EQ(fake.created, 1);
}

TEST(ObjectFactory, AFailingCreatorLeavesTheTargetAlone)
{
    ScopedObjectClass registration("Kestrin.Test", [](const ObjectContext&, ComPtr<IDispatch>&) { return E_FAIL; });
    testing::FakeOffice fake;
    ComPtr<IDispatch> object = fake.CreateApplication();
    // The second reference keeps the first object alive, so no new object can take its address and
    // pass the comparison below by chance.
    const ComPtr<IDispatch> before = object;
    EXPECT_EQ(CreateObjectByProgId("Kestrin.Test", {}, object), E_FAIL);
    EXPECT_EQ(object, before);
}

TEST(ObjectFactory, ScopedClassPutsThePreviousBack)
{
    testing::FakeOffice outer;
    testing::FakeOffice inner;
    // This registration has no scope object and lasts until the UnregisterObjectClass call at the
    // end of the test.
    RegisterObjectClass("Kestrin.Scoped", [&](const ObjectContext&, ComPtr<IDispatch>& object) {
        object = outer.CreateApplication();
        return S_OK;
    });
    {
        ScopedObjectClass registration("Kestrin.Scoped", [&](const ObjectContext&, ComPtr<IDispatch>& object) {
            object = inner.CreateApplication();
            return S_OK;
        });
        ComPtr<IDispatch> object;
        ASSERT_EQ(CreateObjectByProgId("Kestrin.Scoped", {}, object), S_OK);
        EXPECT_EQ(inner.created, 1);
        // A default registration does not displace a double.
        EXPECT_FALSE(RegisterObjectClassIfAbsent("Kestrin.Scoped", nullptr));
    }
    ComPtr<IDispatch> object;
    ASSERT_EQ(CreateObjectByProgId("Kestrin.Scoped", {}, object), S_OK);
    EXPECT_EQ(outer.created, 1);
    UnregisterObjectClass("Kestrin.Scoped");
    EXPECT_EQ(CreateObjectByProgId("Kestrin.Scoped", {}, object), CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
}  // namespace kestrin
