// kestrin members: the automation interface as a type library dump.
#include <cstdio>
#include <string>

#include "control/interface.h"
#include "hosts/cli/commands.h"

namespace kestrin::cli {

namespace {

// Prints the component's type library as plain text on standard output, walking the shared
// descriptions from the library line through the enumerations and the two interfaces to the class.
// One helper prints both interfaces, so the control's members and its events come out in the same
// layout. Nothing is computed or changed on the way.
void PrintInterface(const InterfaceDesc& description)
{
    std::printf("interface %s %s \"%s\"\n", std::string(description.Name()).c_str(),
                description.Iid().ToString().c_str(), std::string(description.Help()).c_str());
    for (const MemberDesc& member : description.Members())
        std::printf("%s\n", FormatMember(member).c_str());
}

}  // namespace

// Takes no arguments of its own: the first one decides, either as a help request with status 0 or
// as a usage error with status 2.
int RunMembers(int argc, char** argv)
{
    if (argc > 0) {
        const std::string argument = argv[0];
        if (argument == "--help" || argument == "-h") {
            std::fputs("usage: kestrin members\n"
                       "\n"
                       "Prints the type library: the library, its enumerations, the control's\n"
                       "interface and its event interface (one member a line), and the class.\n",
                       stdout);
            return 0;
        }
        std::fprintf(stderr, "kestrin members: unexpected argument '%s' (see kestrin members --help)\n",
                     argument.c_str());
        return 2;
    }
    const TypeLibraryInfo& library = KestrinTypeLibrary();
    std::printf("library %s %d.%d %s \"%s\" helpfile \"%s\"\n", std::string(library.name).c_str(),
                library.majorVersion, library.minorVersion, library.libraryId.ToString().c_str(),
                std::string(library.help).c_str(), std::string(library.helpFile).c_str());
    for (const EnumDesc& enumeration : KestrinEnums()) {
        std::printf("enum %s %s", std::string(enumeration.name).c_str(), enumeration.guid.ToString().c_str());
        // The first value follows the GUID after a space and later ones after a comma, giving
        // lines such as "enum NAME GUID A=0, B=1"; an enumeration without values ends after its
        // GUID.
        const char* separator = " ";
        for (const EnumValue& value : enumeration.values) {
            std::printf("%s%s=%d", separator, std::string(value.name).c_str(), value.value);
            separator = ", ";
        }
        std::printf("\n");
    }
    PrintInterface(KestrinInterface());
    PrintInterface(KestrinEventsInterface());
    // The interface names in this line are fixed text, not read from the descriptions printed
    // above, so a renamed interface has to be changed here too.
    std::printf("coclass Kestrin %s default _DKestrin source _DKestrinEvents\n", CLSID_Kestrin.ToString().c_str());
    return 0;
}

}  // namespace kestrin::cli
