// `kestrin serve` as a client sees it: a real server process on a free
// loopback port with real offices. One server is shared by the cases that
// leave it as they found it; a case that stops, kills or hangs an office,
// or drains the server, has its own.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/presentation/presentation_support.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The "wrong token" case sends one of the same length that differs in the last character only, so
// a comparison that stops early would be noticed.
const std::string kToken = "a-test-token-of-enough-length-0123";

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are for exact comparison. A file that does not open
    // gives an empty string, not an error.
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string Deck()
{
    // Read once and then shared. The initialisation of a local static is thread-safe, which
    // matters because the parallel posts call this through Form's default argument.
    static const std::string deck = ReadFile(std::string(KESTRIN_SOURCE_DIR) + "/examples/three-slides.fodp");
    return deck;
}

int PdfPages(const std::string& pdf)
{
    std::size_t pages = 0;
    // The search text is also the start of "/Type /Pages", the page tree's node, so those hits are
    // not counted. With three pages and one tree node there are four hits and the result is 3. It
    // works on plain text, so page objects inside compressed streams would be missed.
    for (std::size_t at = 0; (at = pdf.find("/Type /Page", at)) != std::string::npos; ++at)
        pages += pdf.compare(at, 12, "/Type /Pages") != 0 ? 1 : 0;
    return int(pages);
}

std::vector<std::string> ZipNames(const std::string& zip)
{
    std::vector<std::string> names;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    // Names are returned in archive order. Data that cannot be opened as a zip gives an empty
    // list, which then fails the caller's comparison.
    if (archive_read_open_memory(reader, zip.data(), zip.size()) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
            names.emplace_back(archive_entry_pathname(entry));
    }
    archive_read_free(reader);
    return names;
}

// A `kestrin serve` process with its own state folder.
class Server {
public:
    // Starts the process and waits until it has printed its address. Nothing is thrown when the
    // start fails: `port` then stays 0, and the tests check it before they go on.
    explicit Server(std::vector<std::string> options)
    {
        char folder[] = "/tmp/kestrin-serve-test-XXXXXX";
        // mkdtemp replaces the X characters in the array itself, so `folder` holds the real name
        // afterwards.
        m_state = ::mkdtemp(folder) ? folder : "";
        const std::string tokenFile = m_state + "/token";
        std::ofstream(tokenFile) << kToken << "\n";
        // Port 0 lets the system pick a free port, so several servers can run side by side. The
        // chosen one is read from the output below.
        std::vector<std::string> arguments = {KESTRIN_COMMAND, "serve",       "--listen",
                                              "127.0.0.1:0",   "--state-dir", m_state + "/state"};
        // The state folder lies one level below the test's own folder, so the token file beside it
        // does not count as a leftover.
        std::filesystem::create_directory(m_state + "/state");
        arguments.insert(arguments.end(), options.begin(), options.end());
        // A caller cannot know the token file's path before the constructor has made the folder,
        // so it passes the word TOKEN-FILE and the path is put in here.
        for (std::string& argument : arguments) {
            if (argument == "TOKEN-FILE")
                argument = tokenFile;
        }
        int out[2];
        if (::pipe(out) != 0)
            return;
        // The pointers refer to the strings in `arguments`, so that vector must not change until
        // the process is spawned. The null pointer at the end marks the end of the list.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // In a sanitizer build the server's leak check knows the UNO runtime.
        std::vector<std::string> variables;
        // The child gets a copy of the environment as it is now. A variable that a test sets just
        // before it constructs the server therefore reaches the server, and the addition below
        // does not touch the test's own environment.
        for (char** variable = environ; *variable; ++variable)
            variables.emplace_back(*variable);
        variables.push_back("LSAN_OPTIONS=suppressions=" + std::string(KESTRIN_SOURCE_DIR) +
                            "/tests/serve/lsan.supp:print_suppressions=0");
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        // The child's standard output becomes the write end of the pipe, and the read end is
        // closed in the child.
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, out[0]);
        // posix_spawn takes the path as it is and does not search PATH. On failure the pid is set
        // to -1, so the destructor has nothing to stop.
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The first line names the port once the offices are warm.
        std::string line;
        // The time is generous because the line is awaited until the offices have started.
        const auto deadline = std::chrono::steady_clock::now() + 180s;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd watched {out[0], POLLIN, 0};
            // The wait is cut into steps of one second, so the deadline is checked even while the
            // server prints nothing. A timeout or an interrupted poll just goes round again.
            if (::poll(&watched, 1, 1000) <= 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            // End of file means that the server ended before it named a port. It can be seen only
            // because the parent has closed its own copy of the write end.
            if (got <= 0)
                break;
            // A read may deliver part of the line, so the pieces are joined until a newline is in.
            line.append(buffer, std::size_t(got));
        }
        ::close(out[0]);
        // The searched text is 17 characters long, so the port's digits start at `at` + 17. atoi
        // stops at the first character that is not a digit.
        const std::size_t at = line.find("http://127.0.0.1:");
        if (at != std::string::npos)
            port = std::atoi(line.c_str() + at + 17);
    }

    ~Server()
    {
        // Ends a server that a failed test left running. The check matters: kill with -1 would
        // signal every process that the user may signal. The wait afterwards keeps the server from
        // staying behind as a zombie.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        // The error code overload is used because a destructor must not throw.
        std::error_code ignored;
        std::filesystem::remove_all(m_state, ignored);
    }

    // TERM, and the exit status once it has ended.
    int Terminate()
    {
        ::kill(m_pid, SIGTERM);
        // The signal only asks the server to end. This call blocks until it has, so a test that
        // must act meanwhile calls Terminate on another thread.
        return Wait();
    }

    int Wait()
    {
        int status = 0;
        // A signal that arrives in this process can interrupt the wait, which is then started
        // again.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Once it has been waited for, the pid may be given to another process, so the destructor
        // must not signal it.
        m_pid = -1;
        // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL, which is 9,
        // gives 137. A crash can thus not pass for exit status 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // What is left in the state folder (after the server ended: nothing).
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> left;
        // Throws if the state folder itself is gone, so a server is expected to empty the folder
        // but leave it in place.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_state + "/state"))
            left.push_back(entry.path().string());
        return left;
    }

    // The server's offices: their command lines name its private folder.
    std::vector<pid_t> Offices() const { return testing::ProcessesMentioning(m_state + "/state/kestrin-serve-"); }

    void SignalOffices(int signal) const
    {
        // The offices are looked up anew at every call, so one that replaced an earlier office is
        // signalled by its present pid.
        for (const pid_t pid : Offices())
            ::kill(pid, signal);
    }

    httplib::Client Client(bool withToken = true) const
    {
        // A new client for every call gives every request a connection of its own, so the tests
        // may post from several threads at once.
        httplib::Client client("127.0.0.1", port);
        // /convert answers only when the conversion is done, so the read limit has to cover the
        // time in the queue as well.
        client.set_read_timeout(180s);
        client.set_write_timeout(60s);
        if (withToken)
            client.set_bearer_token_auth(kToken.c_str());
        return client;
    }

    httplib::Result Post(const std::string& path, const httplib::MultipartFormDataItems& form) const
    {
        // A result without an answer converts to false, so callers assert it before they read the
        // status.
        return Client().Post(path.c_str(), form);
    }

    static httplib::MultipartFormDataItems Form(const std::string& format = "pdf", const std::string& deck = Deck(),
                                                const std::string& name = "three-slides.fodp")
    {
        // The parts of an item are field name, content, file name and content type. The format has
        // no file name and is sent as a plain form field.
        return {{"file", deck, name, "application/octet-stream"}, {"format", format, "", ""}};
    }

    std::uint64_t Metric(const std::string& name) const
    {
        const auto answer = Client().Get("/metrics");
        // The highest 64-bit number stands for "no answer" and "no such metric". A wait for an
        // exact value goes on through it, but a check with >= has to exclude it.
        if (!answer)
            return ~0ull;
        // The newline and the space around the name make it match a whole name at the start of a
        // line, not a comment line or a longer name. These two characters are the 2 added below.
        // Labels, where a metric has them, must be part of `name`.
        const std::size_t at = answer->body.find("\n" + name + " ");
        return at == std::string::npos ? ~0ull : std::stoull(answer->body.substr(at + name.size() + 2));
    }

    // Polls a condition every 50 ms until it holds or the limit has passed. The tests use it to
    // wait for a state of the server instead of a fixed time.
    template <typename Condition>
    static bool Eventually(Condition condition, std::chrono::seconds limit = 120s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        // One last look, so a condition that came true during the final sleep still counts.
        return condition();
    }

    // Stays 0 until the server has named its port, which is how a failed start is recognised.
    int port = 0;

private:
    std::string m_state;
    pid_t m_pid = -1;
};

class ServeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One server for the whole suite. The upload limit of 1 MB and the restart after 5
        // conversions are chosen low so that single cases can reach them.
        shared = new Server({"--offices", "2", "--queue", "32", "--max-upload", "1", "--restart-after", "5",
                             "--token-file", "TOKEN-FILE"});
        // The same deck is converted once by the command line. The resulting file is the reference
        // for the PDFs that the server returns.
        const testing::ProgramResult local =
            testing::RunProgram({KESTRIN_COMMAND, "convert", "-q",
                                 std::string(KESTRIN_SOURCE_DIR) + "/examples/three-slides.fodp", LocalPdf()});
        ASSERT_EQ(local.status, 0);
    }

    static void TearDownTestSuite()
    {
        // The shared server is also checked at its end: after all the cases it must exit with 0
        // and leave its state folder empty.
        EXPECT_EQ(shared->Terminate(), 0);
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(shared->Leftovers().empty()) << shared->Leftovers().front();
        delete shared;
        std::filesystem::remove(LocalPdf());
    }

    // An assertion that fails in SetUp skips the test body, so no case posts to port 0.
    void SetUp() override { ASSERT_GT(shared->port, 0) << "the server did not start"; }

    static std::string LocalPdf()
    {
        // The process id keeps test programs that run at the same time from using one file.
        return ::testing::TempDir() + "/serve-local-" + std::to_string(::getpid()) + ".pdf";
    }

    static Server* shared;
};

Server* ServeTest::shared = nullptr;

TEST_F(ServeTest, APostedDeckConvertsLikeKestrinConvert)
{
    const auto answer = shared->Post("/convert", Server::Form());
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(PdfPages(answer->body), 3);
    // Byte equality needs a converter whose output depends on the deck alone; a time stamp or
    // random id in the PDF would break this check.
    EXPECT_EQ(answer->body, ReadFile(LocalPdf())) << "the same converter, the same bytes";

    // Three slides make three images, so they come back packed in one zip.
    const auto slides = shared->Post("/convert", Server::Form("png"));
    ASSERT_TRUE(slides);
    ASSERT_EQ(slides->status, 200) << slides->body;
    EXPECT_EQ(slides->get_header_value("Content-Type"), "application/zip");
    EXPECT_EQ(ZipNames(slides->body), (std::vector<std::string> {"Slide1.png", "Slide2.png", "Slide3.png"}));
}

TEST_F(ServeTest, EveryErrorIsAJsonMessage)
{
    // The request is stored as a function, so it runs inside the loop below, where a failure is
    // reported under its row's name.
    struct Row {
        const char* name;
        std::function<httplib::Result()> request;
        int status;
        const char* message;  // a part of the JSON body's "error"
    };
    // Builds a form with just the fields listed, so a row can leave one out or add one that
    // Server::Form does not know.
    const auto form = [](const std::vector<std::pair<std::string, std::string>>& fields) {
        httplib::MultipartFormDataItems items;
        for (auto& [name, value] : fields)
            items.push_back({name, value, name == "file" ? "deck.pptx" : "", ""});
        return items;
    };
    const Row rows[] = {
        {"no deck",
         [&] {
             return shared->Post("/convert", form({{"format", "pdf"}}));
         },
         400, "'file'"},
        {"unknown format", [&] { return shared->Post("/convert", Server::Form("docx")); }, 400, "unknown format"},
        {"compression with pdf",
         [&] {
             return shared->Post("/convert", form({{"file", Deck()}, {"compression", "lzw"}}));
         },
         400, "tif only"},
        {"bad dpi",
         [&] {
             return shared->Post("/convert", form({{"file", Deck()}, {"dpi", "5000"}}));
         },
         400, "dpi"},
        {"broken deck", [&] { return shared->Post("/convert", Server::Form("pdf", "not a deck", "broken.pptx")); }, 500,
         "'broken.pptx'"},
        {"no token", [&] { return shared->Client(false).Post("/convert", Server::Form()); }, 401, "token"},
        {"wrong token",
         [&] {
             httplib::Client client = shared->Client(false);
             client.set_bearer_token_auth("a-test-token-of-enough-length-0124");
             return client.Get("/metrics");
         },
         401, "token"},
        {"unknown job", [&] { return shared->Client().Get("/jobs/0123abcd"); }, 404, "no job"},
        {"unknown job's result", [&] { return shared->Client().Get("/jobs/0123abcd/result"); }, 404, "no job"},
        {"unknown job's events", [&] { return shared->Client().Get("/jobs/0123abcd/events"); }, 404, "no job"},
        {"unknown job deleted", [&] { return shared->Client().Delete("/jobs/0123abcd"); }, 404, "no job"},
        {"no such route", [&] { return shared->Client().Get("/convert/x"); }, 404, "no such route"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = row.request();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, row.status) << answer->body;
        // With exceptions turned off, a body that is not JSON gives a discarded value. The next
        // check then fails and prints the body instead of ending the test by a throw.
        const Json body = Json::parse(answer->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << answer->body;
        EXPECT_NE(body.value("error", "").find(row.message), std::string::npos) << answer->body;
        // This text occurs in the path of the server's state folder as well as in that of its
        // private folder, so either path in a message would be found.
        EXPECT_EQ(body.value("error", "").find("kestrin-serve-"), std::string::npos) << "names no server path";
    }
    // The health route needs no token.
    const auto health = shared->Client(false).Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

TEST_F(ServeTest, AnUploadOverTheLimitIsRefusedBeforeItsBodyIsSent)
{
    // Only the head of a 200 MB upload is sent: the answer comes without the rest.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A plain socket is used because an HTTP client would go on to send the body that it
    // announced.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(shared->port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The announced length is 200 * 1024 * 1024 = 209715200 bytes, far over the shared server's
    // limit of 1 MB. Only the opening boundary line of the body follows.
    const std::string head =
        "POST /convert HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
        "\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: 209715200\r\n\r\n--x\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error result; otherwise SIGPIPE
    // could end the whole test program.
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    std::string answer;
    char buffer[4096];
    pollfd watched {fd, POLLIN, 0};
    // The answer may arrive in pieces and the connection may stay open after it, so reading stops
    // at the brace that closes the JSON object.
    while (::poll(&watched, 1, 60000) > 0) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        answer.append(buffer, std::size_t(got));
        if (answer.find('}') != std::string::npos)
            break;
    }
    ::close(fd);
    // rfind from position 0 can match only at the start, so this asks whether the answer begins
    // with that status line.
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"error\":\"the upload is larger than the limit of 1 MB\""), std::string::npos) << answer;
}

TEST_F(ServeTest, AJobReportsItsEventsAndKeepsItsResultUntilDeleted)
{
    const auto posted = shared->Post("/jobs", Server::Form("tif"));
    ASSERT_TRUE(posted);
    // 202 says that the job was accepted. Its outcome is fetched later by the id in the answer.
    ASSERT_EQ(posted->status, 202) << posted->body;
    const std::string id = Json::parse(posted->body).at("id");
    EXPECT_EQ(posted->get_header_value("Location"), "/jobs/" + id);

    std::string events;
    // The receiver returns true to go on reading, so the call returns when the server ends the
    // stream. `events` then holds everything that was sent.
    const auto streamed =
        shared->Client().Get(("/jobs/" + id + "/events").c_str(), [&](const char* data, std::size_t length) {
            events.append(data, length);
            return true;
        });
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->get_header_value("Content-Type"), "text/event-stream");
    const std::size_t complete = events.rfind("event: Complete\ndata: ");
    ASSERT_NE(complete, std::string::npos) << events;
    // The two prefix parts, "event: Complete" with its newline and "data: ", are 16 + 6 = 22
    // characters. The JSON runs from there to the end of its line.
    const Json last = Json::parse(events.substr(complete + 22, events.find('\n', complete + 22) - complete - 22));
    EXPECT_EQ(last.at("state"), "done");
    EXPECT_EQ(last.at("pages"), 3);
    // Every Processing event before it moves forward.
    double previous = -1;
    // "event: Processing", its newline and "data: " make 18 + 6 = 24 characters. Starting
    // `previous` at -1 lets a first progress of 0 pass, and equal values may follow one another.
    for (std::size_t at = 0; (at = events.find("event: Processing\ndata: ", at)) != std::string::npos; ++at) {
        const Json processing = Json::parse(events.substr(at + 24, events.find('\n', at + 24) - at - 24));
        EXPECT_GE(processing.at("progress").get<double>(), previous);
        previous = processing.at("progress");
    }

    const auto state = shared->Client().Get(("/jobs/" + id).c_str());
    ASSERT_TRUE(state);
    EXPECT_EQ(Json::parse(state->body).at("state"), "done");
    EXPECT_EQ(Json::parse(state->body).at("slides"), 3);
    const auto result = shared->Client().Get(("/jobs/" + id + "/result").c_str());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body.rfind("II*", 0), 0u) << "a TIFF";
    const auto deleted = shared->Client().Delete(("/jobs/" + id).c_str());
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 200);
    // The result was there a moment ago, so the 404 can only come from the deletion.
    const auto gone = shared->Client().Get(("/jobs/" + id + "/result").c_str());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
}

TEST_F(ServeTest, SixteenParallelPostsAllSucceedAcrossOfficeRestarts)
{
    std::vector<std::future<std::pair<int, std::string>>> posts;
    for (int i = 0; i < 16; ++i) {
        // launch::async gives every post a thread of its own; the default policy could run them
        // one after another inside get(). A missing answer becomes status -1, so it fails the
        // check below instead of being dereferenced.
        posts.push_back(std::async(std::launch::async, [] {
            const auto answer = shared->Post("/convert", Server::Form());
            return answer ? std::make_pair(answer->status, answer->body) : std::make_pair(-1, std::string());
        }));
    }
    const std::string expected = ReadFile(LocalPdf());
    for (auto& post : posts) {
        const auto [status, body] = post.get();
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body, expected);
    }
    // Two offices replaced after every 5 conversions: 16 make 2 at least.
    EXPECT_TRUE(Server::Eventually([] {
        // The least case is a split such as 4 and 12: the first office is not replaced and the
        // second is replaced twice. The value for a failed query is larger than 2, so it is
        // excluded.
        const std::uint64_t restarts = shared->Metric("kestrin_office_restarts_total");
        return restarts >= 2 && restarts != ~0ull;
    }));
    const auto metrics = shared->Client().Get("/metrics");
    ASSERT_TRUE(metrics);
    // Only the presence of the names is checked, since their values depend on the cases that ran
    // before on the shared server.
    for (const char* name : {"kestrin_queue_length", "kestrin_offices_busy", "kestrin_offices_idle",
                             "kestrin_conversions_total{outcome=\"ok\"}", "kestrin_conversion_duration_seconds_bucket",
                             "kestrin_office_starts_total", "kestrin_bytes_in_total", "kestrin_bytes_out_total"})
        EXPECT_NE(metrics->body.find(name), std::string::npos) << name;
    const auto health = shared->Client().Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

// A server of its own with one office, for the cases that stop or kill it.
std::unique_ptr<Server> OneOfficeServer(std::vector<std::string> more = {})
{
    // With a single office it is certain which job runs and which one waits. Without
    // authentication the token that Client sends is not needed.
    std::vector<std::string> options = {"--offices", "1", "--no-auth"};
    options.insert(options.end(), more.begin(), more.end());
    auto server = std::make_unique<Server>(options);
    // ASSERT macros cannot be used in a function that returns a value, so these only record the
    // failure and the tests assert the port again.
    EXPECT_GT(server->port, 0);
    EXPECT_FALSE(server->Offices().empty());
    return server;
}

void ExpectCleanEnd(Server& server)
{
    // The server has to end first: while it runs, its offices still have files in the state
    // folder.
    EXPECT_EQ(server.Terminate(), 0);
    const std::vector<std::string> left = server.Leftovers();
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST(ServeFaults, AHungOfficeTimesOutAndIsReplacedWhileTheQueueIsFull)
{
    // One job can run and one can wait, so a third has nowhere to go.
    const auto server = OneOfficeServer({"--timeout", "4", "--queue", "1"});
    ASSERT_GT(server->port, 0);
    server->SignalOffices(SIGSTOP);  // an office that never answers
    auto hung = std::async(std::launch::async, [&] { return server->Post("/convert", Server::Form()); });
    // The first post must have taken the office before the second is sent. Otherwise both could
    // compete for the one place in the queue and the wrong one would be refused.
    ASSERT_TRUE(Server::Eventually([&] { return server->Metric("kestrin_offices_busy") == 1; }));
    auto queued = std::async(std::launch::async, [&] { return server->Post("/convert", Server::Form()); });
    ASSERT_TRUE(Server::Eventually([&] { return server->Metric("kestrin_queue_length") == 1; }));
    // The queue is known to be full at this point, so this post is answered at once on the test's
    // own thread.
    const auto refused = server->Post("/convert", Server::Form());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    EXPECT_FALSE(refused->get_header_value("Retry-After").empty());

    const auto timedOut = hung.get();
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->status, 504) << timedOut->body;
    EXPECT_NE(timedOut->body.find("'three-slides.fodp' took longer than 4 s"), std::string::npos) << timedOut->body;
    // The stop signal hit only the process that was running then. The office that replaces it was
    // not stopped and can take the waiting job.
    const auto next = queued.get();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200) << "the next job runs on a fresh office: " << next->body;
    EXPECT_EQ(PdfPages(next->body), 3);
    ExpectCleanEnd(*server);
}

TEST(ServeFaults, AKilledOfficeFailsItsJobAloneAndTheNextOneSucceeds)
{
    // Finished records are kept for 2 seconds only, so that their expiry can be seen within the
    // test.
    const auto server = OneOfficeServer({"--keep-results", "2"});
    ASSERT_GT(server->port, 0);
    // A stopped office holds the job in the state "running", so the kill further down hits it in
    // the middle of its work.
    server->SignalOffices(SIGSTOP);
    const auto posted = server->Post("/jobs", Server::Form());
    ASSERT_TRUE(posted);
    const std::string id = Json::parse(posted->body).at("id");
    ASSERT_TRUE(Server::Eventually([&] {
        const auto state = server->Client().Get(("/jobs/" + id).c_str());
        return state && Json::parse(state->body).at("state") == "running";
    }));
    // SIGKILL also ends a stopped process, whereas SIGTERM would stay pending until the process is
    // continued.
    server->SignalOffices(SIGKILL);
    ASSERT_TRUE(Server::Eventually([&] {
        const auto state = server->Client().Get(("/jobs/" + id).c_str());
        return state && Json::parse(state->body).at("state") == "failed";
    }));
    // Has to be read before the 2 seconds are over. A failed job answers with an error that names
    // the deck, not with a 404.
    const auto result = server->Client().Get(("/jobs/" + id + "/result").c_str());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    EXPECT_NE(result->body.find("'three-slides.fodp'"), std::string::npos) << result->body;
    const auto next = server->Post("/convert", Server::Form());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200) << next->body;
    // The failed job's record expires after --keep-results.
    EXPECT_TRUE(Server::Eventually([&] {
        const auto state = server->Client().Get(("/jobs/" + id).c_str());
        return state && state->status == 404;
    }));
    ExpectCleanEnd(*server);
}

TEST(ServeFaults, AClientThatDisconnectsCancelsItsJobAndFreesTheOffice)
{
    // The time-out of 600 seconds is longer than any wait in this test, so only the cancellation
    // can free the stopped office in time.
    const auto server = OneOfficeServer({"--timeout", "600"});
    ASSERT_GT(server->port, 0);
    server->SignalOffices(SIGSTOP);
    {
        // Server::Client would wait 180 seconds, so a client with a short limit is made here. It
        // is gone at the end of the block, and its connection with it.
        httplib::Client impatient("127.0.0.1", server->port);
        impatient.set_read_timeout(2s);  // then it closes the connection
        const auto answer = impatient.Post("/convert", Server::Form());
        EXPECT_FALSE(answer);
    }
    ASSERT_TRUE(
        Server::Eventually([&] { return server->Metric("kestrin_conversions_total{outcome=\"cancelled\"}") == 1; }));
    // The only office was stopped, so a success here shows that it was made usable again or
    // replaced.
    const auto next = server->Post("/convert", Server::Form());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200) << "well before the time-out: " << next->body;
    ExpectCleanEnd(*server);
}

TEST(ServeFaults, TermFinishesTheRunningJobAnswersTheQueuedOne503AndExitsZero)
{
    const auto server = OneOfficeServer({"--grace", "120"});
    ASSERT_GT(server->port, 0);
    // The stopped office keeps the first job running for as long as the test needs, so the order
    // of the steps below does not depend on conversion speed.
    server->SignalOffices(SIGSTOP);
    auto running = std::async(std::launch::async, [&] { return server->Post("/convert", Server::Form()); });
    ASSERT_TRUE(Server::Eventually([&] { return server->Metric("kestrin_offices_busy") == 1; }));
    auto queued = std::async(std::launch::async, [&] { return server->Post("/convert", Server::Form()); });
    ASSERT_TRUE(Server::Eventually([&] { return server->Metric("kestrin_queue_length") == 1; }));
    // Terminate returns only when the server has ended, and the server waits for the running job.
    // It therefore runs on another thread, while this one goes on to release the office.
    auto status = std::async(std::launch::async, [&] { return server->Terminate(); });
    // The waiting job gets its answer while the office is still stopped, which shows that the
    // refusal does not wait for the running job.
    const auto refused = queued.get();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503) << refused->body;
    // Only now can the running job finish. It has to do so within the 120 seconds of --grace.
    server->SignalOffices(SIGCONT);
    const auto finished = running.get();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, 200) << finished->body;
    EXPECT_EQ(PdfPages(finished->body), 3);
    // get() also makes sure that the other thread is done with `server` before the folder is read
    // and the object destroyed.
    EXPECT_EQ(status.get(), 0);
    // ExpectCleanEnd would terminate the server a second time, so only its second half is repeated
    // here.
    const std::vector<std::string> left = server->Leftovers();
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST(ServeFaults, HealthIs503WhileNoOfficeCanStart)
{
    ::setenv("KESTRIN_SOFFICE", "/nonexistent/soffice", 1);
    // The variable is set only around this constructor, which copies the environment, so servers
    // started later do not see it. OneOfficeServer cannot be used, because it expects an office to
    // be running.
    Server server({"--offices", "1", "--no-auth"});
    ::unsetenv("KESTRIN_SOFFICE");
    // The server names its port even though no office could start; it then reports the trouble
    // through its routes.
    ASSERT_GT(server.port, 0);
    const auto health = server.Client().Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_EQ(Json::parse(health->body).at("ready_offices"), 0);
    const auto posted = server.Post("/convert", Server::Form());
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 500);
    EXPECT_NE(posted->body.find("LibreOffice is not installed"), std::string::npos) << posted->body;
    ExpectCleanEnd(server);
}

TEST(ServeFaults, AnAddressOffTheLoopbackNeedsAToken)
{
    const testing::ProgramResult refused =
        testing::RunProgram({KESTRIN_COMMAND, "serve", "--listen", "0.0.0.0:0", "--offices", "1"}, true);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("needs --token-file"), std::string::npos) << refused.output;
}

}  // namespace
}  // namespace kestrin
