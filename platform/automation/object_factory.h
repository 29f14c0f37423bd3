// Creating automation objects by ProgID. Classes are registered at run time:
// the presentation application registers itself, and a test can put a double
// in its place for the duration of a scope.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/automation/com.h"

namespace kestrin {

// What a created object may need from the one who creates it.
struct ObjectContext {
    // A private directory of the creator (the control's temporary directory),
    // where the object may keep files for as long as the creator lives.
    std::string tempDirectory;
    // The resolution at which the presentation application reports slide
    // sizes in pixels (its Width and Height, hence the export size).
    double exportDpi = 96.0;
};

// Makes an object; on success `object` holds its dispatch interface.
// Returns a failure code (CLASS_E_CLASSNOTAVAILABLE, E_FAIL, ...) otherwise.
using ObjectCreator = std::function<HRESULT(const ObjectContext& context, ComPtr<IDispatch>& object)>;

// Creates the object of `progId` (compared without regard to case).
// CLASS_E_CLASSNOTAVAILABLE when no class of that name is registered.
HRESULT CreateObjectByProgId(std::string_view progId, const ObjectContext& context, ComPtr<IDispatch>& object);

// Registers `creator` under `progId`, replacing what was registered.
void RegisterObjectClass(std::string_view progId, ObjectCreator creator);

// Registers `creator` only when nothing is registered under `progId`; true
// when it was registered.
bool RegisterObjectClassIfAbsent(std::string_view progId, ObjectCreator creator);

// Removes the class; creating it afterwards fails.
void UnregisterObjectClass(std::string_view progId);

// Puts `creator` in place of whatever `progId` had for the lifetime of this
// object, and puts the previous class (or none) back afterwards.
class ScopedObjectClass {
public:
    ScopedObjectClass(std::string_view progId, ObjectCreator creator);
    ~ScopedObjectClass();
    ScopedObjectClass(const ScopedObjectClass&) = delete;
    ScopedObjectClass& operator=(const ScopedObjectClass&) = delete;

private:
    std::string m_progId;
    ObjectCreator m_previous;
    bool m_hadPrevious = false;
};

}  // namespace kestrin
