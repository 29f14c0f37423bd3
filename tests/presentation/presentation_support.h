// Helpers of the presentation tests: real presentations made from the flat
// ODP fixtures by soffice, the office processes of a control, an event
// recorder, and a recording double of the presentation application for what
// the real office cannot show.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "control/event_sink.h"
#include "platform/automation/dispatcher.h"

namespace kestrin::testing {

// Converts examples/<name>.fodp (or <sources>/<name>.fodp when `name` is a
// path such as "tests/presentation/decks/rich") into <folder>/<base
// name>.pptx with soffice (its own profile inside `folder`); the path, or
// empty when soffice failed.
std::string MakePptx(const std::string& name, const std::string& folder);

// Runs a program (looked up on PATH) and collects its standard output.
// With `withErrors` its standard error is collected too.
struct ProgramResult {
    int status = -1;  // the exit status, -1 when it did not run or end normally
    std::string output;
    pid_t pid = -1;
};
ProgramResult RunProgram(std::vector<std::string> arguments, bool withErrors = false);

// Starts a program (a path) with its output and errors going nowhere,
// without waiting for it; its process id, or -1 when it could not start.
pid_t StartProgram(std::vector<std::string> arguments);

// True when a soffice can be found (KESTRIN_SOFFICE or PATH).
bool OfficeInstalled();

// The processes whose command line mentions `text` (a control's temporary
// directory names its office's profile), leaving out those that have been
// killed and are ending.
std::vector<pid_t> ProcessesMentioning(const std::string& text);
// The process is gone, or a zombie whose parent can collect it. A killed
// process loses its command line before it has ended, so an empty
// ProcessesMentioning does not tell that; and its main thread shows as a
// zombie while its other threads are still ending, before waiting for the
// process can see it.
bool ProcessEnded(pid_t pid);

// Sets an environment variable for one scope (unset when `value` is null).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

struct RecordedEvent {
    DispId id;
    std::vector<Variant> arguments;
};

class RecordingSink final : public KestrinEventSink {
public:
    std::vector<RecordedEvent> events;
    std::function<void(DispId)> onEvent;

private:
    void OnEvent(DispId id, std::span<const Variant> arguments) override
    {
        events.push_back({id, std::vector<Variant>(arguments.begin(), arguments.end())});
        if (onEvent)
            onEvent(id);
    }
};

// One call that reached the double: which object, which member, how.
struct FakeCall {
    std::string object;  // "application", "presentations", "presentation1", ...
    DispId id;
    InvokeKind kind;
    std::vector<Variant> arguments;
};

// A presentation application that records every call. Width and Height
// answer the configured floats; `failAt` makes the member of that DISPID
// throw an automation error with `failure` as its description; Export runs
// `onExport(folder, filter)` when set, then fails the same way when its
// filter is `failFilter`.
struct FakeOffice {
    std::vector<FakeCall> calls;
    float width = 719.9f;
    float height = 539.6f;
    std::optional<DispId> failAt;
    std::string failure = "the fake office failed";
    std::function<void(const std::string&, const std::string&)> onExport;
    std::string failFilter;
    int created = 0;
    int presentations = 0;

    ComPtr<IDispatch> CreateApplication();
    std::vector<DispId> CallIds() const;
};

}  // namespace kestrin::testing
