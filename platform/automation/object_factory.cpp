/*
 * Keeps a process-wide table from ProgID to creator function and makes objects through it. Every
 * function here that reads or changes the table holds its mutex while doing so, and creators are
 * called only after it is released. A scoped registration swaps a creator in and, on destruction,
 * goes through the ordinary register and unregister functions to restore the earlier state.
 */
#include "platform/automation/object_factory.h"

#include <mutex>
#include <vector>

#include "platform/automation/type_info.h"

namespace kestrin {

namespace {

struct ClassEntry {
    std::string progId;
    ObjectCreator creator;
};

struct ClassTable {
    std::mutex mutex;
    std::vector<ClassEntry> entries;

    // The caller must hold the mutex and drop the pointer before releasing it, since a later
    // insertion or removal can move the entries.
    ClassEntry* Find(std::string_view progId)
    {
        for (ClassEntry& entry : entries) {
            if (EqualsIgnoreCase(entry.progId, progId))
                return &entry;
        }
        return nullptr;
    }
};

ClassTable& Classes()
{
    // Built on the first call, so classes can be registered even from the initialisers of other
    // static objects; the language makes that first construction thread-safe.
    static ClassTable table;
    return table;
}

}  // namespace

HRESULT CreateObjectByProgId(std::string_view progId, const ObjectContext& context, ComPtr<IDispatch>& object)
{
    ObjectCreator creator;
    {
        ClassTable& table = Classes();
        std::lock_guard lock(table.mutex);
        const ClassEntry* entry = table.Find(progId);
        if (!entry || !entry->creator)
            return CLASS_E_CLASSNOTAVAILABLE;
        // Copied, not referenced, because another thread may replace or remove the entry once the
        // lock is gone. Running unlocked also lets a creator use this table itself without
        // deadlocking on the non-recursive mutex.
        creator = entry->creator;
    }
    // The creator runs unlocked: starting an application may take seconds.
    ComPtr<IDispatch> created;
    const HRESULT hr = creator(context, created);
    if (Failed(hr))
        return hr;
    // A creator that reports success but delivers nothing is turned into a failure, so S_OK
    // guarantees a non-null object. On failure the caller's pointer is left untouched.
    if (!created)
        return E_FAIL;
    object = std::move(created);
    return S_OK;
}

void RegisterObjectClass(std::string_view progId, ObjectCreator creator)
{
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    if (ClassEntry* entry = table.Find(progId))
        entry->creator = std::move(creator);
    else
        table.entries.push_back({std::string(progId), std::move(creator)});
}

bool RegisterObjectClassIfAbsent(std::string_view progId, ObjectCreator creator)
{
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    // Lookup and insertion share one lock, so of two threads racing to register the same name just
    // one gets true. An entry with an empty creator still counts as present.
    if (table.Find(progId))
        return false;
    table.entries.push_back({std::string(progId), std::move(creator)});
    return true;
}

void UnregisterObjectClass(std::string_view progId)
{
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    std::erase_if(table.entries, [&](const ClassEntry& entry) { return EqualsIgnoreCase(entry.progId, progId); });
}

ScopedObjectClass::ScopedObjectClass(std::string_view progId, ObjectCreator creator) : m_progId(progId)
{
    ClassTable& table = Classes();
    std::lock_guard lock(table.mutex);
    if (ClassEntry* entry = table.Find(progId)) {
        m_previous = std::exchange(entry->creator, std::move(creator));
        // Kept apart from m_previous because the replaced creator may itself be empty, which
        // differs from there having been no entry.
        m_hadPrevious = true;
    } else {
        table.entries.push_back({m_progId, std::move(creator)});
    }
}

// Restores what the constructor found, overriding changes made to this ProgID in between. Scopes
// for the same ProgID must therefore end in reverse order of their creation. No lock is taken
// here, as the functions called take it themselves.
ScopedObjectClass::~ScopedObjectClass()
{
    if (m_hadPrevious)
        RegisterObjectClass(m_progId, std::move(m_previous));
    else
        UnregisterObjectClass(m_progId);
}

}  // namespace kestrin
