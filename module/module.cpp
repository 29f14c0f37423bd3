// The module object, its two class factories and the four entry points.
#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <memory>
#include <new>

#include "control/interface.h"
#include "control/kestrin_ctrl.h"
#include "module/kestrin_module.h"
#include "module/registration.h"
#include "module/resources.h"
#include "platform/headless/headless_services.h"

namespace kestrin {

namespace {

// Live objects and server locks; the module may be unloaded when both are 0.
std::atomic<long> g_objectCount {0};
std::atomic<long> g_lockCount {0};

// Loading the module needs no start-up step that can fail: the factories and
// the counts are static data, and no automation run time has to be started.
// resources::kApplicationName is the caption of the module's message boxes.

// The module file's own absolute path, found from an address inside it.
std::string ModulePath()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) == 0 || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved))
        return {};
    return resolved;
}

// The object a control factory hands out: it owns one control, and the
// headless services it uses when the embedding program gave none, and counts
// itself among the module's live objects.
class ControlObject final : public RefCounted<IDispatch> {
public:
    explicit ControlObject(HostServices* services)
        : m_ownServices(services ? nullptr : std::make_unique<HeadlessServices>(true)),
          m_control(CKestrinCtrl::Create(services ? *services : *m_ownServices))
    {
        ++g_objectCount;
    }

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        return QueryInterfaceFor<IDispatch>(this, iid, object, {IID_IDispatch, IID_DKestrin});
    }

    HRESULT GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids) override
    {
        return m_control->GetIDsOfNames(names, ids);
    }

    HRESULT Invoke(DispId id, InvokeKind kind, std::span<const Variant> arguments, Variant* result,
                   ExceptionInfo* exception, unsigned* badArgument) override
    {
        return m_control->Invoke(id, kind, arguments, result, exception, badArgument);
    }

private:
    ~ControlObject() override
    {
        // The control goes before the services it uses.
        m_control.Reset();
        --g_objectCount;
    }

    std::unique_ptr<HeadlessServices> m_ownServices;
    ComPtr<CKestrinCtrl> m_control;
};

// The property page: its caption and the one static text; the page shows
// the control's properties nowhere else, so it exchanges no values.
class PropertyPageObject final : public RefCounted<IKestrinPropertyPage> {
public:
    PropertyPageObject() { ++g_objectCount; }

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        return QueryInterfaceFor<IKestrinPropertyPage>(this, iid, object, {IID_IKestrinPropertyPage});
    }

    HRESULT GetPageInfo(PropertyPageInfo& info) override
    {
        info.caption = std::string(resources::LoadString(resources::kPropertyPageCaption));
        info.width = resources::kPropertyPageTemplate.width;
        info.height = resources::kPropertyPageTemplate.height;
        info.text = std::string(resources::kPropertyPageText.text);
        return S_OK;
    }

private:
    ~PropertyPageObject() override { --g_objectCount; }
};

// Hands out interface `iid` of a new object and drops the creation reference.
template <typename Object>
HRESULT HandOut(ComPtr<Object> created, const Guid& iid, void** object)
{
    return created->QueryInterface(iid, object);
}

// Both factories live as long as the module; references to them do not
// delete them, and a client keeps the module with LockServer.
class ClassFactory final : public IKestrinClassFactory {
public:
    explicit ClassFactory(const Guid& clsid) : m_clsid(clsid) {}
    ~ClassFactory() override = default;

    const Guid& ClassId() const { return m_clsid; }

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        // Only the control's factory takes the embedding program's services.
        if (m_clsid == CLSID_Kestrin)
            return QueryInterfaceFor<IKestrinClassFactory>(this, iid, object,
                                                           {IID_IClassFactory, IID_IKestrinClassFactory});
        return QueryInterfaceFor<IKestrinClassFactory>(this, iid, object, {IID_IClassFactory});
    }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override
    {
        return CreateInstanceWithServices(outer, nullptr, iid, object);
    }

    HRESULT CreateInstanceWithServices(IUnknown* outer, HostServices* services, const Guid& iid,
                                       void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        try {
            if (m_clsid == CLSID_Kestrin)
                return HandOut(MakeCom<ControlObject>(services), iid, object);
            return HandOut(MakeCom<PropertyPageObject>(), iid, object);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }

    HRESULT LockServer(bool lock) override
    {
        if (lock) {
            ++g_lockCount;
        } else {
            long count = g_lockCount.load();
            // An unlock without a lock is ignored rather than driving the count below 0.
            while (count > 0 && !g_lockCount.compare_exchange_weak(count, count - 1)) {
            }
        }
        return S_OK;
    }

private:
    Guid m_clsid;
};

ClassFactory g_controlFactory {CLSID_Kestrin};
ClassFactory g_propertyPageFactory {CLSID_KestrinPropPage};

}  // namespace

}  // namespace kestrin

using kestrin::HRESULT;

extern "C" {

KESTRIN_API HRESULT DllRegisterServer()
{
    try {
        const std::string modulePath = kestrin::ModulePath();
        if (modulePath.empty())
            return kestrin::SELFREG_E_TYPELIB;
        return kestrin::RegisterModule(kestrin::registry::RegistryPath(), modulePath);
    } catch (...) {
        return kestrin::SELFREG_E_TYPELIB;
    }
}

KESTRIN_API HRESULT DllUnregisterServer()
{
    try {
        return kestrin::UnregisterModule(kestrin::registry::RegistryPath());
    } catch (...) {
        return kestrin::SELFREG_E_TYPELIB;
    }
}

KESTRIN_API HRESULT DllGetClassObject(const kestrin::Guid& clsid, const kestrin::Guid& iid, void** object)
{
    if (!object)
        return kestrin::E_POINTER;
    *object = nullptr;
    for (kestrin::ClassFactory* factory : {&kestrin::g_controlFactory, &kestrin::g_propertyPageFactory}) {
        if (factory->ClassId() == clsid)
            return factory->QueryInterface(iid, object);
    }
    return kestrin::CLASS_E_CLASSNOTAVAILABLE;
}

KESTRIN_API HRESULT DllCanUnloadNow()
{
    return kestrin::g_objectCount.load() == 0 && kestrin::g_lockCount.load() == 0 ? kestrin::S_OK : kestrin::S_FALSE;
}

}
