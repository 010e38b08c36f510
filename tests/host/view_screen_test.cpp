// tellura-view on a screen, as a person runs it: a window manager (openbox) on the test's X
// server, the program as a process of its own with only the environment a desktop gives it, and
// xdotool to find its windows and press keys.
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Parvix {
namespace {

using namespace std::chrono_literals;

// A program this test started, its output going to a file; killed when the test leaves it
// running.
class Child {
public:
    Child(const std::vector<std::string>& command, const std::vector<std::string>& environment,
          const std::string& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0 && !m_exit) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }
    // The exit code once the program ended within `limit` (-1 for a signal); none while it runs.
    std::optional<int> waitFor(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!m_exit) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            else if (std::chrono::steady_clock::now() >= end)
                break;
            else
                std::this_thread::sleep_for(50ms);
        }
        return m_exit;
    }

private:
    pid_t m_pid = 0;
    std::optional<int> m_exit;
};

// What a shell command printed, trimmed of its last line break.
std::string outputOf(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, got);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ViewOnScreen : public testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no display";
        m_environment = {"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : ""),
                         "HOME=" + dir.path(),
                         "DISPLAY=" + std::string(display),
                         "XDG_CONFIG_HOME=" + dir.path() + "/config",
                         "XDG_CACHE_HOME=" + dir.path() + "/cache",
                         "XDG_DATA_HOME=" + dir.path() + "/data",
                         "TELLURA_REGISTRY_ROOT=" + dir.path(),
                         "NO_AT_BRIDGE=1"};
        if (const char* authority = std::getenv("XAUTHORITY"))
            m_environment.push_back("XAUTHORITY=" + std::string(authority));
        // A sanitizer build's options (its suppressions among them) hold in the program too.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                m_environment.push_back(std::string(name) + "=" + value);
        m_windowManager.emplace(std::vector<std::string>{"openbox"}, m_environment,
                                dir.file("openbox.log"));
        ASSERT_TRUE(m_windowManager->started());
        // Until the window manager has taken the screen and says it raises windows: on a busy
        // machine its check window shows a moment before the list of what it supports.
        ASSERT_EQ(std::system("timeout 20 sh -c 'until xprop -root _NET_SUPPORTED 2>/dev/null | "
                              "grep -q _NET_ACTIVE_WINDOW; do sleep 0.1; done'"),
                  0)
            << contentOf(dir.file("openbox.log"));
    }

    // tellura-view on `source`, with a display.
    std::unique_ptr<Child> view(const std::string& source) {
        return std::make_unique<Child>(std::vector<std::string>{TELLURA_VIEW_PROGRAM, source},
                                       m_environment, dir.file("view.log"));
    }
    // The id of the visible window of that exact name, once it shows (within a minute, for a
    // loaded machine); empty when it does not.
    static std::string window(const std::string& name) {
        return outputOf("timeout 60 xdotool search --sync --onlyvisible --name \"^" + name +
                        "$\" 2>/dev/null | head -n 1");
    }
    // Brings the window to the front, as a click would, and presses `keys` there.
    static void press(const std::string& id, const std::string& keys) {
        EXPECT_EQ(std::system(("xdotool windowactivate --sync " + id + " key " + keys).c_str()), 0);
    }
    std::string printed() const { return contentOf(dir.file("view.log")); }

    fixtures::TempDir dir;

private:
    std::vector<std::string> m_environment;
    std::optional<Child> m_windowManager;
};

// A source that cannot be opened is told in a message over the window, in words; the program
// waits for the person to read it, and ends with 1 once it is dismissed.
TEST_F(ViewOnScreen, AFailedOpenIsToldInAMessageThenEndsWithOne) {
    fixtures::LoopbackHttpServer server;
    const struct Case {
        std::string source;
        std::string words;
    } cases[] = {
        {dir.file("none.tif"), "there is no file by that name (status 52002)"},
        {server.url("/missing.wx4"), "the server answered HTTP 404 Not Found (status 0x80190194)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::unique_ptr<Child> program = view(c.source);
        const std::string message = window("Couldn't open image");
        ASSERT_FALSE(message.empty()) << printed();
        EXPECT_FALSE(program->waitFor(500ms)) << "ended before the message was read";
        press(message, "Return");
        EXPECT_EQ(program->waitFor(30s), 1) << printed();
        EXPECT_NE(printed().find(c.words), std::string::npos) << printed();
    }
}

// While a server sends the file slowly, the window is up and answers: closing it ends the
// program, and the download with it, long before the file would have come.
TEST_F(ViewOnScreen, TheWindowAnswersWhileTheFileDownloads) {
    fixtures::LoopbackHttpServer server;
    // A minute's worth of bytes.
    server.setReply("/minute.wx4",
                    {.body = std::string(600, 'w'), .chunkBytes = 1, .chunkDelay = 100ms});
    const std::unique_ptr<Child> program = view(server.url("/minute.wx4"));
    // Named from the start of the open.
    const std::string main = window(".*/minute\\.wx4 - Tellura");
    ASSERT_FALSE(main.empty()) << printed();
    // A window manager just started may not take its keys at once: the close is asked again
    // until the program ends, which a loaded machine may take seconds to do, well within the
    // minute of the file. A window frozen by the download never answers any of them.
    bool ended = false;
    for (int attempt = 0; attempt < 10 && !ended; ++attempt) {
        press(main, "alt+F4");
        ended = program->waitFor(4s).has_value();
    }
    EXPECT_TRUE(ended) << "the window did not answer while the file came";
}

} // namespace
} // namespace Parvix
