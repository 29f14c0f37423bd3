// A COM-style object model: reference-counted objects that hand out
// interfaces by identifier, and a smart pointer that holds one reference.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/automation/guid.h"
#include "platform/automation/hresult.h"
#include "platform/export.h"

namespace kestrin {

// {00000000-0000-0000-C000-000000000046}
inline constexpr Guid IID_IUnknown {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class KESTRIN_API IUnknown {
public:
    // On success *object holds one new reference to the interface `iid`.
    virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// Holds at most one reference; releases it when replaced or destroyed.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to `object`.
    explicit ComPtr(T* object) : m_object(object) { if (m_object) m_object->AddRef(); }
    ComPtr(const ComPtr& other) : ComPtr(other.m_object) {}
    ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    // From a pointer to a derived interface or implementation.
    template <typename U>
        requires std::is_convertible_v<U*, T*>
    ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
    ~ComPtr() { Reset(); }

    // Copy and swap: assigning a pointer to itself takes a reference and gives one back.
    ComPtr& operator=(const ComPtr& other)  // NOLINT(bugprone-unhandled-self-assignment)
    {
        ComPtr copy(other);
        std::swap(m_object, copy.m_object);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr moved(std::move(other));
        std::swap(m_object, moved.m_object);
        return *this;
    }

    // Adopts a reference the caller already owns.
    static ComPtr Adopt(T* object)
    {
        ComPtr pointer;
        pointer.m_object = object;
        return pointer;
    }

    void Reset()
    {
        if (T* object = std::exchange(m_object, nullptr))
            object->Release();
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_object == b.m_object; }

private:
    T* m_object = nullptr;
};

// Reference counting for an implementation class; the object deletes itself
// when the last reference goes.
template <typename Base>
class RefCounted : public Base {
public:
    std::uint32_t AddRef() override { return ++m_references; }
    std::uint32_t Release() override
    {
        const std::uint32_t left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ~RefCounted() override = default;

private:
    std::atomic<std::uint32_t> m_references {1};
};

// The body of QueryInterface for an object that hands out one interface
// pointer, `self` as a Primary*, for IID_IUnknown and for each identifier in
// `iids` (the interfaces Primary derives from and the dispatch interfaces it
// stands for). That gives *object with one new reference and S_OK; another
// identifier gives null and E_NOINTERFACE, a null `object` E_POINTER.
template <typename Primary, typename Object>
    requires std::is_base_of_v<IUnknown, Primary>
HRESULT QueryInterfaceFor(Object* self, const Guid& iid, void** object, std::initializer_list<Guid> iids)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || std::ranges::find(iids, iid) != iids.end()) {
        Primary* answer = self;
        answer->AddRef();
        *object = answer;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Creates a reference-counted object and hands its first reference to a ComPtr.
template <typename T, typename... Args>
ComPtr<T> MakeCom(Args&&... args)
{
    return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

class Variant;

using DispId = std::int32_t;

// {00020400-0000-0000-C000-000000000046}
inline constexpr Guid IID_IDispatch {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

enum class InvokeKind : std::uint16_t {
    Method = 1,
    PropertyGet = 2,
    PropertyPut = 4,
};

// What a failing member tells its caller alongside DISP_E_EXCEPTION.
struct ExceptionInfo {
    HRESULT code = S_OK;
    std::string source;
    std::string description;
};

class KESTRIN_API IDispatch : public IUnknown {
public:
    // names[0] is a member name, the others that member's parameter names;
    // ids receives one identifier for each (parameters: their 0-based position).
    // Unknown names give DISP_E_UNKNOWNNAME with -1 in their slot.
    virtual HRESULT GetIDsOfNames(std::span<const std::string_view> names, std::span<DispId> ids) = 0;

    // Calls a member. Arguments come in declared order. On DISP_E_EXCEPTION
    // `exception` (when given) says what went wrong; on DISP_E_TYPEMISMATCH
    // and DISP_E_OVERFLOW `badArgument` (when given) holds the position of the
    // argument that could not be converted.
    virtual HRESULT Invoke(DispId id, InvokeKind kind, std::span<const Variant> arguments, Variant* result,
                           ExceptionInfo* exception, unsigned* badArgument) = 0;
};

}  // namespace kestrin
