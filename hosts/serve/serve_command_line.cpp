/*
 * Turns the arguments of the serve command into an Options value, or ends the command with an exit
 * status. ReadCommandLine drives the work: ParseOptions fills the options and hands back an error
 * text at the first bad argument, and Usage prints that text and supplies the status. An empty
 * optional means success at both levels, but the inner one otherwise holds a message and the outer
 * one a status. The rule that ties address and token together is checked last, because it depends
 * on several options that may come in either order.
 */
#include "hosts/serve/serve_command_line.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "hosts/cli/commands.h"

namespace kestrin::serve {

namespace {

constexpr int kExitUsage = 2;

void PrintUsage(std::FILE* out)
{
    // The defaults are typed out here by hand, so a changed default in Options must be changed in
    // this text too.
    std::fputs("usage: kestrin serve [OPTIONS]\n"
               "\n"
               "Runs a conversion service over HTTP: a pool of private headless LibreOffice\n"
               "instances, each kept warm, converting the decks clients post with the\n"
               "converter of 'kestrin convert' (the same output, byte for byte).\n"
               "\n"
               "  --listen HOST:PORT   the address to listen on (default 127.0.0.1:8720; port 0\n"
               "                       takes a free one); the address is printed on standard\n"
               "                       output once the server accepts\n"
               "  --offices N          offices converting at once (default: the cores this\n"
               "                       process may use, capped by memory)\n"
               "  --queue N            jobs that may wait beyond the running ones (default 16);\n"
               "                       more are answered 429 with Retry-After\n"
               "  --timeout SECONDS    longest conversion (default 120): its office is ended and\n"
               "                       replaced, the job answers 504\n"
               "  --restart-after N    replace an office after N conversions (default 200; 0:\n"
               "                       never)\n"
               "  --max-upload MB      largest deck accepted (default 100); larger: 413\n"
               "  --keep-results SECONDS\n"
               "                       how long a finished job of /jobs keeps its result\n"
               "                       (default 600)\n"
               "  --grace SECONDS      on TERM, how long running jobs may finish (default 30)\n"
               "  --state-dir DIR      where the private folder goes (default: $STATE_DIRECTORY,\n"
               "                       $TMPDIR or /tmp); it is removed when the server ends\n"
               "  --token-file FILE    require 'Authorization: Bearer TOKEN', TOKEN being the\n"
               "                       file's first line (required off the loopback addresses)\n"
               "  --no-auth            serve without a token on any address\n"
               "  -h, --help           this text\n"
               "\n"
               "Routes: POST /convert, POST /jobs, GET /jobs/ID, GET /jobs/ID/events,\n"
               "GET /jobs/ID/result, DELETE /jobs/ID, GET /health, GET /metrics, and the web\n"
               "page at /.\n"
               "\n"
               "Exit status: 0 after TERM or INT and a drain, 1 when it cannot start, 2 for a\n"
               "usage error.\n",
               out);
}

// Accepts text only when all of it is one decimal number within low and high, both included; value
// stays untouched on failure. Leading blanks and a sign pass, since strtoll takes them.
bool ParseNumber(const std::string& text, long long low, long long high, long long& value)
{
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so a stale error
    // would otherwise reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // Empty text needs its own test: end then points at the terminating zero, just as after a full
    // parse. With "12x", end stops at the x and the text is refused.
    if (text.empty() || *end != '\0' || errno != 0 || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// HOST:PORT, or [HOST]:PORT for an IPv6 address.
std::optional<std::string> ParseListen(const std::string& given, Options& options)
{
    std::string host;
    std::string port;
    // The brackets keep the colons of an IPv6 address apart from the one before the port. For
    // "[::1]:8720" the bracket closes at index 4, so the host is the 3 characters from index 1,
    // "::1", and the port starts at index 6.
    if (!given.empty() && given[0] == '[') {
        const std::size_t close = given.find(']');
        if (close == std::string::npos || close + 1 >= given.size() || given[close + 1] != ':')
            return "--listen takes HOST:PORT, not '" + given + "'";
        host = given.substr(1, close - 1);
        port = given.substr(close + 2);
    } else {
        const std::size_t colon = given.rfind(':');
        if (colon == std::string::npos)
            return "--listen takes HOST:PORT, not '" + given + "'";
        host = given.substr(0, colon);
        port = given.substr(colon + 1);
    }
    long long number = 0;
    if (host.empty() || !ParseNumber(port, 0, 65535, number))
        return "--listen takes HOST:PORT, not '" + given + "'";
    // Stored only after both halves have passed, so a refused address leaves the earlier host and
    // port in place.
    options.host = host;
    options.port = int(number);
    return std::nullopt;
}

// Returns the error text, or nothing on success. An error stops the loop at once and leaves the
// options read before it in place, so the caller must not use them then. A repeated option
// overrides its earlier value.
std::optional<std::string> ParseOptions(int argc, char** argv, Options& options, bool& help)
{
    // Starts at 0, so argv must begin with the first option, without the program and command
    // names.
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            // The loop goes on after this, so a bad argument later in the line still wins over the
            // help text.
            help = true;
            continue;
        }
        if (argument == "--no-auth") {
            options.noAuth = true;
            continue;
        }
        // One row per numeric option, with its inclusive range and its target: exactly one of wide
        // and value is set. A new numeric option needs just a row here, as long as its upper limit
        // fits an int or it uses wide.
        struct Number {
            const char* name;
            long long low, high;
            long long* wide;
            int* value;
        };
        long long upload = 0;
        const Number numbers[] = {
            {"--offices", 1, 64, nullptr, &options.offices},
            {"--queue", 0, 10000, nullptr, &options.queue},
            {"--timeout", 1, 86400, nullptr, &options.timeout},
            {"--restart-after", 0, 1000000, nullptr, &options.restartAfter},
            {"--max-upload", 1, 4096, &upload, nullptr},
            {"--keep-results", 1, 604800, nullptr, &options.keepResults},
            {"--grace", 0, 86400, nullptr, &options.grace},
        };
        const bool takesValue =
            argument == "--listen" || argument == "--state-dir" || argument == "--token-file" ||
            std::any_of(std::begin(numbers), std::end(numbers), [&](const Number& n) { return argument == n.name; });
        if (!takesValue)
            return "unknown option '" + argument + "'";
        if (i + 1 >= argc)
            return argument + " needs a value";
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // dashes, and the loop then skips it.
        const std::string given = argv[++i];
        if (argument == "--listen") {
            if (auto error = ParseListen(given, options))
                return error;
        } else if (argument == "--state-dir") {
            // An empty stateDir is what Options holds when the option is absent, so an empty value
            // could not be told apart from that.
            if (given.empty())
                return "--state-dir needs a folder";
            options.stateDir = given;
        } else if (argument == "--token-file") {
            options.tokenFile = given;
        } else {
            for (const Number& n : numbers) {
                if (argument != n.name)
                    continue;
                long long value = 0;
                if (!ParseNumber(given, n.low, n.high, value))
                    return std::string(n.name) + " takes a number from " + std::to_string(n.low) + " to " +
                           std::to_string(n.high) + ", not '" + given + "'";
                if (n.value)
                    *n.value = int(value);
                if (n.wide)
                    *n.wide = value;
            }
            // The table wrote the number into the local upload; this carries it into the options.
            // For "--max-upload 50", upload becomes 50 and then maxUploadMb does.
            if (argument == "--max-upload")
                options.maxUploadMb = upload;
        }
    }
    return std::nullopt;
}

// Judges the host as written, without looking names up: any name other than exactly "localhost"
// counts as not loopback.
bool LoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "::1")
        return true;
    in_addr address {};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

int Usage(const std::string& message)
{
    std::fprintf(stderr, "kestrin serve: %s (see kestrin serve --help)\n", message.c_str());
    return kExitUsage;
}

std::optional<int> ReadCommandLine(int argc, char** argv, Options& options)
{
    bool help = false;
    if (const auto error = ParseOptions(argc, argv, options, help))
        return Usage(*error);
    // Comes before the token check, so help is printed even beside an address that would need a
    // token.
    if (help) {
        PrintUsage(stdout);
        return 0;
    }
    // A token read from a file is the service's to check; without one, only
    // the loopback addresses may be served.
    if (!options.tokenFile && !options.noAuth && !LoopbackHost(options.host))
        return Usage("listening on " + options.host + " needs --token-file (or --no-auth)");
    return std::nullopt;
}

}  // namespace kestrin::serve

namespace kestrin::cli {

std::optional<int> AnswerServeCommandLine(int argc, char** argv)
{
    // Filled only so that the same checks run; the values are dropped on return and just the
    // status reaches the caller.
    serve::Options options;
    return serve::ReadCommandLine(argc, argv, options);
}

}  // namespace kestrin::cli
