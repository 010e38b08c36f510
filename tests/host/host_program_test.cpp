#include "HostRun.h"
#include "ProgramFolder.h"
#include "plugin/PluginIds.h"
#include "plugin/PluginSources.h"
#include "plugin/settings/PluginSettings.h"
#include "support/fixtures/AddressSpaceLimit.h"
#include "support/fixtures/FileSizeLimit.h"
#include "support/fixtures/JpipResponder.h"
#include "support/fixtures/LoopbackHttpServer.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"
#include "testenc/ImageContainer.h"
#include "testenc/SourceImages.h"
#include "testenc/wx2/WX2FileWriter.h"
#include "testserver/TestServer.h"
#include "testserver/WX2TestServer.h"
#include "wavix/WX2Streaming.h"

#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace Parvix {
namespace {

// Smaller than any snapshot these tests make, larger than the settings the programs write.
constexpr std::uint64_t kFullDiskBytes = 1024;

HostRun runHost(const std::string& arguments) {
    return runProgram(TELLURA_HOST_PROGRAM, arguments);
}

class HostProgram : public testing::Test, protected ProgramFolder {
protected:
    // The snapshot of a run, and what the run printed when it failed.
    std::vector<std::uint32_t> snapshot(const std::string& arguments, const std::string& name) {
        const std::string out = dir.file(name);
        const HostRun run =
            runHost(arguments + " --headless --snapshot " + out + " --size 320x240");
        EXPECT_EQ(run.exitCode, 0) << arguments << "\n" << run.printed;
        return pixelsOf(out);
    }
    std::string writeText(const std::string& name, const std::string& text) {
        return dir.writeFile(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    std::string writePage(const std::string& name, const std::string& tag) {
        return writeText(name, "<html><body>" + tag + "</body></html>");
    }
};

std::string objectTag(const std::string& src) {
    return "<object classid=\"CLSID:" + std::string(kControlClassId) +
           "\" width=\"320\" height=\"240\"><param name=\"src\" value=\"" + src + "\"></object>";
}

// One image, shown through both faces and through a page that names it relatively: the same
// picture every way.
TEST_F(HostProgram, BothFacesAndAPageShowTheSamePicture) {
    const std::string wx4 =
        dir.writeFile("a.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200));
    const std::string locked = dir.writeFile(
        "locked.wx3", test::wavixContainer(testenc::kWX3Version, test::kWavixPassword, 280, 190));
    const std::string jp2 = dir.file("a.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(240, 180, 3, 8, false), jp2, "-n 3"));
    const std::string answers = dir.writeFile("answers.txt", test::passwordAnswers());
    struct Case {
        const char* name;
        std::string file;
        std::string extra;
    };
    const Case cases[] = {
        {"a.wx4", wx4, ""},
        {"locked.wx3", locked, "--answers " + answers},
        {"a.jp2", jp2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto activex = snapshot("--src " + c.file + " " + c.extra, "x.png");
        EXPECT_GT(colours(activex), 8u);
        EXPECT_EQ(snapshot("--face npapi --src " + c.file + " " + c.extra, "n.png"), activex);
        const std::string page = writePage("page.html", objectTag(c.name));
        EXPECT_EQ(snapshot(page + " " + c.extra, "p.png"), activex);
        EXPECT_EQ(snapshot("--face npapi " + page + " " + c.extra, "pn.png"), activex);
    }
}

// A page from the web naming a local file shows the logo and says why; the same page read from
// a file opens it.
TEST_F(HostProgram, OnlyALocalPageOpensALocalFile) {
    const std::string wx4 =
        dir.writeFile("a.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200));
    const std::string tag = objectTag("file://" + wx4);
    fixtures::LoopbackHttpServer server;
    server.setReply("/page.html", {200, "<html><body>" + tag + "</body></html>", "text/html"});
    const HostRun web = runHost(server.url("/page.html") + " --headless --snapshot " +
                                dir.file("web.png") + " --size 320x240");
    EXPECT_EQ(web.exitCode, 1);
    EXPECT_NE(web.printed.find("(status 3)"), std::string::npos) << web.printed;
    EXPECT_GT(colours(snapshot(writePage("page.html", tag), "local.png")), 8u);
}

// However a page from the web spells a local file, in an object's params or an embed, whichever
// face shows it: the file is not shown, and the host says why (status 3). The same tag in
// a local page opens it, so the spelling is one the plug-in reads.
TEST_F(HostProgram, NoSpellingOfALocalFileOpensItForAWebPage) {
    const std::string wx4 =
        dir.writeFile("a.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200));
    const std::string jp2 = dir.file("a.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(240, 180, 3, 8, false), jp2, "-n 3"));
    const std::string bare =
        dir.writeFile("image", test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200));
    const auto spellings = [](const std::string& path) {
        std::string encoded;
        for (const char c : "file://" + path) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned char>(c));
            encoded += hex;
        }
        return std::vector<std::string>{
            "file://" + path,       "FILE://" + path, "fil%65://" + path,    "file%3A//" + path,
            "file%3a%2f%2f" + path, encoded,          "&#102;ile://" + path,
        };
    };
    const auto objectTagOf = [](const std::string& param, const std::string& source,
                                const std::string& type) {
        std::string tag = "<object classid=\"CLSID:" + std::string(kControlClassId) +
                          "\" width=\"320\" height=\"240\">";
        if (!type.empty())
            tag += "<param name=\"type\" value=\"" + type + "\">";
        return tag + "<param name=\"" + param + "\" value=\"" + source + "\"></object>";
    };
    const auto embedTagOf = [](const std::string&, const std::string& source,
                               const std::string& type) {
        std::string tag = "<embed src=\"" + source + "\" width=\"320\" height=\"240\"";
        if (!type.empty())
            tag += " type=\"" + type + "\"";
        return tag + ">";
    };
    // How many of the spellings each holder and file are tried with: every one in the two kinds
    // of holder with one file, the first two elsewhere (the spellings are the same text whatever
    // the file, and the other params go the same way as src).
    struct Holder {
        const char* what;
        std::string param;
        std::function<std::string(const std::string&, const std::string&, const std::string&)> tag;
        std::size_t spellings;
    };
    const Holder holders[] = {
        {"object src", "src", objectTagOf, 7},
        {"object ContentURL", "ContentURL", objectTagOf, 2},
        {"object imgSource", "imgSource", objectTagOf, 2},
        {"embed", "src", embedTagOf, 7},
    };
    struct File {
        std::string path;
        std::string type;
        std::size_t spellings;
    };
    const File files[] = {
        {wx4, "", 7},
        {jp2, "", 2},
        {bare, "image/x-wavix-image", 2},
    };
    fixtures::LoopbackHttpServer server;
    for (const File& file : files) {
        for (const Holder& holder : holders) {
            std::vector<std::string> sources = spellings(file.path);
            sources.resize(std::min(file.spellings, holder.spellings));
            for (const std::string& source : sources) {
                const std::string tag = holder.tag(holder.param, source, file.type);
                SCOPED_TRACE(tag);
                const std::string html = "<html><body>" + tag + "</body></html>";
                server.setReply("/page.html", {200, html, "text/html"});
                for (const char* face : {"", "--face npapi "}) {
                    SCOPED_TRACE(face);
                    const std::string out = dir.file("web.png");
                    std::filesystem::remove(out);
                    const HostRun web =
                        runHost(face + server.url("/page.html") + " --headless --snapshot " + out +
                                " --size 320x240");
                    EXPECT_EQ(web.exitCode, 1) << web.printed;
                    if (source == sources.front()) {
                        EXPECT_NE(web.printed.find("(status 3)"), std::string::npos) << web.printed;
                    }
                    EXPECT_LT(colours(pixelsOf(out)), 8u);
                }
            }
            // The first spelling, from a local page, opens: the tag is one the plug-in reads.
            const std::string page =
                writePage("page.html", holder.tag(holder.param, sources.front(), file.type));
            EXPECT_GT(colours(snapshot(page, "local.png")), 8u);
            EXPECT_GT(colours(snapshot("--face npapi " + page, "local-npapi.png")), 8u);
        }
    }
}

// However a page from the web spells a file of this computer, through either face and whatever
// holds the spelling (an object's src, ContentURL or imgSource, an embed's src, the protocol
// handler's page of a jpip: or wvxlet: URL): the host never looks at the file. A spelling the
// plug-in reads as a file is refused in words that do not tell what is there; one it reads as
// some other URL (a drive, "ab:", a share, a relative name, which resolves against the page) is
// never taken for a path below the working folder either. Each file a spelling could name is,
// in turn, an image that would show, nothing at all, a FIFO and a folder: the host says the same
// words of each, and no system call of its process names the file (a look, a FIFO's open or an
// image's read alike), nor does anything open the FIFO.
TEST_F(HostProgram, AFileAPageMayNotOpenIsNeverLookedAt) {
    // The host runs in `cwd`, below which a path reads a name that is no URL.
    const std::string local = dir.path() + "/local";
    const std::string cwd = local + "/cwd";
    const std::string abs = local + "/abs/secret.wx4";
    const auto object = [](const std::vector<std::pair<std::string, std::string>>& params) {
        std::string tag = "<object classid=\"CLSID:" + std::string(kControlClassId) +
                          "\" width=\"320\" height=\"240\">";
        for (const auto& [name, value] : params)
            tag += "<param name=\"" + name + "\" value=\"" + value + "\">";
        return tag + "</object>";
    };
    const auto embed = [](const std::string& source) {
        return "<embed src=\"" + source + "\" width=\"320\" height=\"240\">";
    };
    struct Row {
        const char* what;
        // The page's tag; empty for a URL given as the page, which the protocol handler turns
        // into one (`page`).
        std::string tag;
        std::string page;
        // What a look at the spelling would find.
        std::vector<std::string> paths;
        // Read by the plug-in as a local file: refused as one.
        bool refused;
    };
    const Row rows[] = {
        {"file:", object({{"src", "file://" + abs}}), "", {abs}, true},
        {"FILE:", object({{"ContentURL", "FILE://" + abs}}), "", {abs}, true},
        {"%66ile:", object({{"imgSource", "%66ile://" + abs}}), "", {abs}, true},
        {"file: with one slash", embed("file:" + abs), "", {abs}, true},
        {"a drive and a backslash",
         object({{"src", "C:\\secret.wx4"}}),
         "",
         {cwd + "/C:\\secret.wx4"},
         false},
        {"a drive and a slash",
         object({{"ContentURL", "C:/secret.wx4"}}),
         "",
         {cwd + "/C:/secret.wx4"},
         false},
        {"a drive with a bar",
         object({{"imgSource", "c|/secret.wx4"}}),
         "",
         {cwd + "/c|/secret.wx4"},
         false},
        {"an unknown scheme", embed("ab:/secret.wx4"), "", {cwd + "/ab:/secret.wx4"}, false},
        {"a share",
         object({{"src", "\\\\host\\share\\secret.wx4"}}),
         "",
         {cwd + "/\\\\host\\share\\secret.wx4"},
         false},
        {"an absolute path", object({{"ContentURL", abs}}), "", {abs}, false},
        {"a relative path upwards",
         object({{"imgSource", "../secret.wx4"}}),
         "",
         {local + "/secret.wx4"},
         false},
        {"a relative name", embed("secret.wx4"), "", {cwd + "/secret.wx4"}, false},
        // The ActiveX face's control opens src, whatever follows; the NPAPI face's instance is
        // not given the file the page may not show.
        {"a drive, then file: in ContentURL",
         object({{"src", "x:/secret.wx4"}, {"ContentURL", "file://" + abs}}),
         "",
         {cwd + "/x:/secret.wx4", abs},
         false},
        {"jpip: in a page", embed("jpip://" + abs), "", {abs}, false},
        {"wvxlet: in a page", embed("wvxlet://" + abs), "", {abs}, false},
        {"jpip: through the handler's page", "", "jpip://" + abs, {abs}, false},
        {"wvxlet: through the handler's page", "", "wvxlet://" + abs, {abs}, false},
    };
    enum class Kind { Image, Missing, Fifo, Folder };
    const std::pair<Kind, const char*> kinds[] = {{Kind::Image, "an image"},
                                                  {Kind::Missing, "nothing"},
                                                  {Kind::Fifo, "a FIFO"},
                                                  {Kind::Folder, "a folder"}};
    const std::vector<std::uint8_t> image =
        test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200);
    // Whatever opens a FIFO to read it is seen, and let go at once with an empty file.
    std::atomic<bool> fifos{false};
    std::atomic<bool> opened{false};
    std::set<std::string> watched;
    for (const Row& row : rows)
        watched.insert(row.paths.begin(), row.paths.end());
    // Stopped and joined however the test ends.
    std::jthread watch([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            for (const std::string& path : watched) {
                if (!fifos)
                    break;
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened = true;
                    ::close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const HostRun registered = runHost("--register");
    ASSERT_EQ(registered.exitCode, 0) << registered.printed;
    fixtures::LoopbackHttpServer server;
    // What each row and face told, which must not depend on the kind.
    std::map<std::string, std::string> told;
    for (const auto& [kind, kindName] : kinds) {
        fifos = false;
        std::filesystem::remove_all(local);
        std::filesystem::create_directories(cwd);
        for (const std::string& path : watched) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            if (kind == Kind::Image) {
                ASSERT_FALSE(dir.writeFile(path.substr(dir.path().size() + 1), image).empty());
            } else if (kind == Kind::Fifo) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
            } else if (kind == Kind::Folder) {
                ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
            }
        }
        fifos = kind == Kind::Fifo;
        // Each row through each face, a few at a time.
        struct Run {
            std::size_t row;
            const char* face;
            std::string page;
            HostRun run;
            std::string calls;
        };
        std::vector<Run> runs;
        for (std::size_t r = 0; r < std::size(rows); ++r) {
            std::string page = rows[r].page;
            if (page.empty()) {
                const std::string name = "/page" + std::to_string(r) + ".html";
                server.setReply(
                    name, {200, "<html><body>" + rows[r].tag + "</body></html>", "text/html"});
                page = server.url(name);
            }
            for (const char* face : {"", "--face npapi "})
                runs.push_back({r, face, page, {}, {}});
        }
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i = next++; i < runs.size(); i = next++) {
                Run& run = runs[i];
                const std::string name = std::to_string(i);
                // Every system call of the host's process and its threads that names a file, and
                // every connection it makes.
                run.run =
                    runProgram("cd '" + cwd + "' && strace -f -qq -e trace=%file,connect -o " +
                                   dir.file("trace" + name + ".txt") + " " + TELLURA_HOST_PROGRAM,
                               run.face + std::string("'") + run.page + "' --headless --snapshot " +
                                   dir.file("web" + name + ".png") + " --size 320x240");
                const std::vector<std::uint8_t> calls = dir.readFile("trace" + name + ".txt");
                run.calls.assign(calls.begin(), calls.end());
            }
        };
        {
            std::vector<std::jthread> workers;
            for (int w = 0; w < 4; ++w)
                workers.emplace_back(work);
        }
        for (const Run& run : runs) {
            const Row& row = rows[run.row];
            SCOPED_TRACE(std::string(row.what) + ", " + run.face + "at the file " + kindName);
            EXPECT_EQ(run.run.exitCode, 1) << run.run.printed;
            if (row.refused) {
                EXPECT_NE(run.run.printed.find("a page from the web may not show a file of this "
                                               "computer (status 3)"),
                          std::string::npos)
                    << run.run.printed;
            }
            const auto [first, inserted] =
                told.emplace(std::to_string(run.row) + run.face, run.run.printed);
            if (!inserted) {
                EXPECT_EQ(run.run.printed, first->second);
            }
            EXPECT_FALSE(run.calls.empty());
            EXPECT_EQ(run.calls.find("secret"), std::string::npos) << run.calls;
            // Nor is anything asked of the network beyond this machine (a name server asked for a
            // part of the path, say).
            std::istringstream lines(run.calls);
            for (std::string line; std::getline(lines, line);) {
                if (line.find(" connect(") != std::string::npos) {
                    EXPECT_TRUE(line.find("AF_UNIX") != std::string::npos ||
                                line.find("inet_addr(\"127.0.0.1\")") != std::string::npos)
                        << line;
                }
            }
        }
    }
    watch.request_stop();
    watch.join();
    EXPECT_FALSE(opened);
    EXPECT_EQ(runHost("--unregister").exitCode, 0);
}

// A source is sent as it was written, whichever program and face and however it reaches the
// plug-in (the command line, a page's tag, relative to the page): its escapes stay escapes, the
// bytes a request cannot carry are escaped, the fragment is left out, and a scheme is read in any
// case. The file "a%20b.wx4" is named "a b.wx4" to the server, and a page's relative
// "a%2520b.wx4" is "a%20b.wx4".
TEST_F(HostProgram, ASourceIsSentAsWritten) {
    const std::vector<std::uint8_t> wx4 =
        test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200);
    fixtures::LoopbackHttpServer server;
    for (const char* path : {"/a b.wx4", "/a%20b.wx4", "/q.wx4", "/r.wx4", "/upper.wx4"})
        server.setReply(path, {200, std::string(wx4.begin(), wx4.end())});
    server.setReply(
        "/page.html",
        {200, "<html><body><embed src=\"a%2520b.wx4\" width=\"320\"></body></html>", "text/html"});
    server.setReply("/query.html", {200,
                                    "<html><body><embed src=\"r.wx4?x=%C3%A9 {}&amp;y=%22#f\" "
                                    "width=\"320\"></body></html>",
                                    "text/html"});
    const std::string query = "'" + server.url("/q.wx4?x=a%22b%20c%7B%09#frag") + "'";
    const std::string upper =
        "'HTTP://127.0.0.1:" + std::to_string(server.port()) + "/upper.wx4#top'";
    struct Case {
        const char* program;
        std::string arguments;
        std::string target;
    };
    const Case cases[] = {
        {TELLURA_HOST_PROGRAM, "--src '" + server.url("/a%20b.wx4") + "'", "/a%20b.wx4"},
        {TELLURA_HOST_PROGRAM, "--face npapi --src '" + server.url("/a%20b.wx4") + "'",
         "/a%20b.wx4"},
        {TELLURA_HOST_PROGRAM, server.url("/page.html"), "/a%2520b.wx4"},
        {TELLURA_HOST_PROGRAM, "--face npapi " + server.url("/page.html"), "/a%2520b.wx4"},
        {TELLURA_HOST_PROGRAM, "--src " + query, "/q.wx4?x=a%22b%20c%7B%09"},
        {TELLURA_HOST_PROGRAM, "--face npapi --src " + query, "/q.wx4?x=a%22b%20c%7B%09"},
        {TELLURA_VIEW_PROGRAM, query, "/q.wx4?x=a%22b%20c%7B%09"},
        {TELLURA_HOST_PROGRAM, server.url("/query.html"), "/r.wx4?x=%C3%A9%20%7B%7D&y=%22"},
        {TELLURA_HOST_PROGRAM, "--face npapi " + server.url("/query.html"),
         "/r.wx4?x=%C3%A9%20%7B%7D&y=%22"},
        {TELLURA_HOST_PROGRAM, "--src " + upper, "/upper.wx4"},
        {TELLURA_HOST_PROGRAM, "--face npapi --src " + upper, "/upper.wx4"},
        {TELLURA_VIEW_PROGRAM, upper, "/upper.wx4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::filesystem::remove_all(dir.path() + "/cache");
        const std::size_t before = server.requests().size();
        const std::string out = dir.file("sent.png");
        std::filesystem::remove(out);
        const HostRun run = runProgram(c.program, c.arguments + " --headless --snapshot " + out +
                                                      " --size 320x240");
        EXPECT_EQ(run.exitCode, 0) << run.printed;
        EXPECT_GT(colours(pixelsOf(out)), 8u);
        const std::vector<fixtures::LoopbackHttpServer::Request> requests = server.requests();
        if (requests.size() <= before) {
            ADD_FAILURE() << "nothing was sent";
            continue;
        }
        EXPECT_EQ(requests.back().target, c.target);
    }
}

// Two streamed images that a page names alike on one server, "a%2Fb" and "a-b", each with its own
// picture of its own size: viewed one after the other, by either program and through either
// face, the second shows as it does alone, not as the copy kept of the first.
TEST_F(HostProgram, EachStreamedImageShowsItsOwnPicture) {
    ASSERT_EQ(writeServerSettings({.transport = "native"}), Status::Ok);
    std::vector<testserver::WX2ServedImage> served;
    for (const auto& [name, width, height, flip] :
         {std::tuple{"a%2Fb", 160, 120, 0}, std::tuple{"a-b", 120, 150, 0xFF}}) {
        test::Fixture fixture = test::makeFixture({"wx2", 3, width, height, 3, 8, false, false});
        for (std::uint8_t& sample : fixture.picture.samples)
            sample ^= std::uint8_t(flip);
        served.push_back(testserver::wx2ServedImage(name, fixture.picture, fixture.options,
                                                    {{"IMAGE::NO_DITHER", {1}, false}}));
    }
    testserver::WX2TestServer images(served);
    fixtures::LoopbackHttpServer server;
    images.attach(server, "/getimage");
    const auto source = [&](const char* name) {
        return "'wvxlet://127.0.0.1:" + std::to_string(server.port()) +
               "/getimage?cat=c&img=" + name + "'";
    };
    struct Case {
        const char* program;
        std::string face;
    };
    const Case cases[] = {
        {TELLURA_HOST_PROGRAM, "--src "},
        {TELLURA_HOST_PROGRAM, "--face npapi --src "},
        {TELLURA_VIEW_PROGRAM, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + (" " + c.face));
        const auto view = [&](const char* name) {
            const std::string out = dir.file("stream.png");
            std::filesystem::remove(out);
            const HostRun run =
                runProgram(c.program, c.face + source(name) + " --headless --snapshot " + out +
                                          " --size 320x240");
            EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.printed;
            return pixelsOf(out);
        };
        std::filesystem::remove_all(dir.path() + "/cache");
        const std::vector<std::uint32_t> alone = view("a-b");
        EXPECT_GT(colours(alone), 8u);
        std::filesystem::remove_all(dir.path() + "/cache");
        const std::vector<std::uint32_t> first = view("a%2Fb");
        EXPECT_NE(first, alone);
        EXPECT_EQ(view("a-b"), alone);
        EXPECT_EQ(view("a%2Fb"), first);
    }
}

// jpip: and wvxlet: URLs go through the protocol handler the desktop names once the library is
// registered, and give the picture the NPAPI face shows straight from the URL.
TEST_F(HostProgram, StreamUrlsGoThroughTheRegisteredHandler) {
    const std::string jp2 = dir.file("a.jp2");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(240, 180, 3, 8, false), jp2,
                                      "-n 3 -SOP -EPH"));
    const std::vector<std::uint8_t> bytes = dir.readFile("a.jp2");
    fixtures::LoopbackHttpServer server;
    const fixtures::JpipResponder jpip(server, "/images/a.jp2",
                                       std::string(bytes.begin(), bytes.end()));
    testserver::TestServer wx3Server({streamtest::encoded(270, 180, 3, streamtest::options(3, 8))},
                                     {});
    wx3Server.attach(server, "/wx3/getimage");
    // Server images stream as Wvxlet packages only when the person chose that transport.
    ASSERT_EQ(writeServerSettings({.transport = "native"}), Status::Ok);
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    const HostRun registered = runHost("--register");
    ASSERT_EQ(registered.exitCode, 0) << registered.printed;
    for (const std::string& url : {"jpip://" + authority + "/images/a.jp2",
                                   "wvxlet://" + authority + "/wx3/getimage?cat=c&img=i"}) {
        SCOPED_TRACE(url);
        const auto npapi = snapshot("--face npapi '" + url + "'", "n.png");
        EXPECT_GT(colours(npapi), 8u);
        EXPECT_EQ(snapshot("'" + url + "'", "x.png"), npapi);
    }
    EXPECT_EQ(runHost("--unregister").exitCode, 0);
}

// A snapshot that cannot be written whole (the disk fills up under it) is told with the reason,
// and leaves the file it was to replace byte for byte as it was, and nothing beside it; with room
// again it replaces it. The old file is larger than the limit, so a write over it in place would
// cut it short.
TEST_F(HostProgram, ASnapshotThatCannotBeWrittenKeepsTheOldFile) {
    const std::string wx4 =
        dir.writeFile("a.wx4", test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200));
    struct Case {
        const char* program;
        std::string arguments;
    };
    const Case cases[] = {
        {TELLURA_VIEW_PROGRAM, "--synthetic 320x240 --headless --size 320x240 --snapshot "},
        {TELLURA_HOST_PROGRAM, "--src " + wx4 + " --headless --size 320x240 --snapshot "},
        {TELLURA_HOST_PROGRAM,
         "--face npapi --src " + wx4 + " --headless --size 320x240 --snapshot "},
    };
    std::vector<std::uint8_t> old(20000);
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = std::uint8_t(i * 7 + i / 251);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const fixtures::TempDir out;
        const std::string target = out.writeFile("view.png", old);
        HostRun full;
        {
            const fixtures::FileSizeLimit limit(kFullDiskBytes);
            ASSERT_TRUE(limit.active());
            full = runProgram(c.program, c.arguments + target);
        }
        EXPECT_NE(full.exitCode, 0) << full.printed;
        // Said why, in the system's words for the write that failed.
        EXPECT_NE(full.printed.find("cannot write " + target + ": File too large"),
                  std::string::npos)
            << full.printed;
        EXPECT_EQ(out.readFile("view.png"), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()),
                                std::filesystem::directory_iterator()),
                  1);
        const HostRun room = runProgram(c.program, c.arguments + target);
        EXPECT_EQ(room.exitCode, 0) << room.printed;
        EXPECT_GT(colours(pixelsOf(target)), 8u);
    }
}

// Without a display, a failure is told on standard error in words, and the program (tellura-host
// through either face) answers 1: an image that did not open, and one shown only in part (locked
// parts left blank, a streamed view whose server refuses the downloads). tellura-view asks nobody
// for a password (the prompt is cancelled) and tells once why the locked parts stay blank.
TEST_F(HostProgram, FailuresAreToldInWordsAndExitOne) {
    const std::string locked = dir.writeFile(
        "locked.wx4", test::wavixContainer(testenc::kWX4Version, test::kWavixPassword, 80, 60));
    const std::string cancel = writeText("cancel.txt", "dialog 1541 cancel\n");
    std::string wrongAnswers;
    for (int i = 0; i < 3; ++i)
        wrongAnswers.append("dialog 1541 ok 1542=sesame\n");
    const std::string wrong = writeText("wrong.txt", wrongAnswers);
    const std::string wrongThenCancel =
        writeText("wrong-cancel.txt", "dialog 1541 ok 1542=sesame\ndialog 1541 cancel\n");
    const std::string empty = dir.writeFile("empty.wx4", {});
    const std::string emptyTold = "empty.wx4: the file is empty (status 52005)";
    fixtures::LoopbackHttpServer server;
    testserver::ServerOptions refusing;
    refusing.fault = testserver::Fault::NotFound;
    testserver::TestServer streamed({streamtest::encoded(200, 150, 3, streamtest::options(3, 8))},
                                    refusing);
    streamed.attach(server, "/getimage");
    ASSERT_EQ(writeServerSettings({.transport = "native"}), Status::Ok);
    const std::string stream = "'" + server.url("/getimage?cat=c&img=i") + "'";
    const std::string missing = server.url("/missing.wx4");
    // The password of a URL is never told.
    const std::string withPassword =
        "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/missing.wx4";
    const std::string notFound = "the server answered HTTP 404 Not Found (status 0x80190194)";
    struct Case {
        const char* program;
        std::string arguments;
        std::vector<std::string> told;
        std::vector<std::string> notTold;
    };
    const Case cases[] = {
        {TELLURA_HOST_PROGRAM,
         "--src " + locked + " --answers " + cancel,
         {"the image is not shown whole: the image is locked and no password was given "
          "(status 4005)"},
         {}},
        {TELLURA_HOST_PROGRAM,
         "--face npapi --src " + locked + " --answers " + cancel,
         {"the image is not shown whole: the image is locked and no password was given "
          "(status 4005)"},
         {}},
        {TELLURA_HOST_PROGRAM,
         "--src " + locked + " --answers " + wrong,
         {"the image is not shown whole: the password is not correct (status 4006)"},
         {}},
        // Given up on after a wrong password, not for want of one.
        {TELLURA_HOST_PROGRAM,
         "--face npapi --src " + locked + " --answers " + wrongThenCancel,
         {"the image is not shown whole: the password is not correct (status 4006)"},
         {"no password was given"}},
        {TELLURA_HOST_PROGRAM,
         "--src " + stream,
         {"the image is not shown whole: " + notFound},
         {}},
        {TELLURA_HOST_PROGRAM,
         "--src " + missing,
         {"the image did not open: " + missing + ": " + notFound},
         {}},
        {TELLURA_HOST_PROGRAM,
         "--face npapi --src " + missing,
         {"the image did not open: " + missing + ": " + notFound},
         {}},
        {TELLURA_HOST_PROGRAM,
         server.url("/missing.html"),
         {"cannot download the page: " + notFound},
         {"embeds no plug-in"}},
        {TELLURA_VIEW_PROGRAM,
         locked,
         {"opened " + locked + ": the image is locked and no password was given (status 4005)",
          // Named as the program names the file, not as the file: URL the plug-in was given.
          "Couldn't show whole image: " + std::filesystem::path(locked).filename().string() +
              ": the image is opened without its password: its locked parts stay "
              "blank.\n"},
         {"could not be read", "2011"}},
        // An empty file is told alike by both programs and both faces, whichever reader the
        // plug-in gave it to.
        {TELLURA_HOST_PROGRAM, "--src " + empty, {emptyTold}, {"50607"}},
        {TELLURA_HOST_PROGRAM, "--face npapi --src " + empty, {emptyTold}, {"50607"}},
        {TELLURA_VIEW_PROGRAM, empty, {emptyTold}, {}},
        {TELLURA_VIEW_PROGRAM, stream, {" could not be downloaded: " + notFound}, {}},
        {TELLURA_VIEW_PROGRAM,
         withPassword,
         {"cannot open http://user@127.0.0.1:" + std::to_string(server.port()) +
          "/missing.wx4: " + notFound},
         {"secret"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string out = dir.file("out.png");
        std::filesystem::remove(out);
        const HostRun run =
            runProgram(c.program, c.arguments + " --headless --size 160x120 --snapshot " + out);
        EXPECT_EQ(run.exitCode, 1) << run.printed;
        for (const std::string& text : c.told) {
            const std::size_t at = run.printed.find(text);
            EXPECT_NE(at, std::string::npos) << text << "\n" << run.printed;
            // Told once.
            EXPECT_EQ(run.printed.find(text, at + 1), std::string::npos) << run.printed;
        }
        for (const std::string& text : c.notTold)
            EXPECT_EQ(run.printed.find(text), std::string::npos) << text << "\n" << run.printed;
    }
}

// A JPEG 2000 file of one tile whose packets are damaged opens, and its picture cannot be read at
// any level the viewer asks for (the overview's too): each program says so once, in words that
// count no tiles, since the file has one and the viewer's failed loads are more.
TEST_F(HostProgram, AFileWhosePartsCannotBeReadIsToldWithoutCountingTiles) {
    const std::string path = dir.file("one.j2k");
    ASSERT_TRUE(fixtures::opjCompress(fixtures::patternImage(640, 480, 3, 8, false), path, "-n 4"));
    std::vector<std::uint8_t> bytes = dir.readFile("one.j2k");
    const std::vector<std::uint8_t> sot{0xFF, 0x90};
    const auto tile = std::search(bytes.begin(), bytes.end(), sot.begin(), sot.end());
    // Past the tile-part's header and its start of data: the first packets' headers.
    ASSERT_GT(bytes.end() - tile, 64);
    std::fill(tile + 14, tile + 40, std::uint8_t(0xFF));
    const std::string damaged = dir.writeFile("damaged.j2k", bytes);
    const std::string kitError =
        "the JPEG 2000 codestream is damaged or cannot be decoded (status 50905)";
    struct Case {
        const char* program;
        std::string arguments;
        std::string told;
    };
    const Case cases[] = {
        {TELLURA_VIEW_PROGRAM, damaged,
         "tellura-view: parts of damaged.j2k could not be read and are not shown: " + kitError},
        {TELLURA_HOST_PROGRAM, "--src " + damaged,
         "tellura-host: the image is not shown whole: " + kitError},
        {TELLURA_HOST_PROGRAM, "--face npapi --src " + damaged,
         "tellura-host: the image is not shown whole: " + kitError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string out = dir.file("out.png");
        const HostRun run =
            runProgram(c.program, c.arguments + " --headless --size 320x240 --snapshot " + out);
        EXPECT_EQ(run.exitCode, 1) << run.printed;
        const std::size_t at = run.printed.find(c.told);
        EXPECT_NE(at, std::string::npos) << run.printed;
        EXPECT_EQ(run.printed.find(c.told, at + 1), std::string::npos) << run.printed;
        EXPECT_EQ(run.printed.find("tile"), std::string::npos) << run.printed;
    }
}

// A page longer than the host searches is fetched no further than that: none of it is kept, and
// the host says that it read the page only in part.
TEST_F(HostProgram, APageIsFetchedOnlyAsFarAsItIsSearched) {
    fixtures::LoopbackHttpServer server;
    auto produced = std::make_shared<std::atomic<std::size_t>>(0);
    auto page = std::make_shared<fixtures::LoopbackHttpServer::Reply::Producer>();
    page->size = std::size_t(256) << 20;
    page->next = [produced](std::string& piece) {
        piece.clear();
        while (piece.size() < (std::size_t(64) << 10))
            piece += "<p>a paragraph of a long page ";
        *produced += piece.size();
        return true;
    };
    server.setReply("/p.html", {.contentType = "text/html", .producer = page});
    const HostRun run = runHost(server.url("/p.html") + " --headless --snapshot " +
                                dir.file("p.png") + " --size 160x120");
    EXPECT_EQ(run.exitCode, 1) << run.printed;
    EXPECT_NE(run.printed.find("no plug-in in its first 8 MiB: it is longer, and was read only in "
                               "part"),
              std::string::npos)
        << run.printed;
    std::uintmax_t kept = 0;
    if (std::filesystem::exists(dir.file("cache")))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("cache")))
            kept += entry.is_regular_file() ? entry.file_size() : 0;
    EXPECT_LT(kept, std::uintmax_t(1) << 20);
    EXPECT_LT(produced->load(), std::size_t(16) << 20);
}

// The first 8 MiB of a page are searched, whether the page is a file or comes over http: a tag
// there shows however long the page is, and a page whose tag lies past them is told as read only
// in part. A page nested too deeply to be searched is told so, not as one that embeds nothing.
TEST_F(HostProgram, APageIsSearchedInItsFirst8MiBAndTooDeepAPageIsToldSo) {
    const auto image = test::wavixContainer(testenc::kWX4Version, nullptr, 300, 200);
    dir.writeFile("a.wx4", image);
    fixtures::LoopbackHttpServer server;
    server.setReply("/a.wx4", {200, std::string(image.begin(), image.end())});
    const auto shown = snapshot("--src " + dir.file("a.wx4"), "src.png");
    ASSERT_GT(colours(shown), 8u);

    const auto repeated = [](std::string_view unit, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    // 9 MiB of paragraphs.
    const std::string filler =
        repeated("<p>a paragraph of a long page ", (std::size_t(9) << 20) / 30);
    const std::string embed = "<embed src=a.wx4 type=image/x-wavix-image>";
    const std::string deep = "nested too deeply to be searched for the plug-in";
    struct Case {
        const char* what;
        std::string page;
        // What the host says; empty when the page shows the image.
        std::string told;
    };
    const Case cases[] = {
        {"9 MiB, the embed first", embed + filler, ""},
        {"9 MiB, the embed past 8 MiB", filler + embed,
         "the page embeds no plug-in in its first 8 MiB: it is longer, and was read only in part"},
        {"10001 nested divisions", repeated("<div>", 10001) + embed, deep},
        {"50000 bold elements", repeated("<b>", 50000) + embed, deep},
        {"5000 tables nested in cells", repeated("<table><tr><td>", 5000) + embed, deep},
    };
    for (const Case& c : cases) {
        const std::string file = writeText("page.html", c.page);
        server.setReply("/page.html", {200, c.page, "text/html"});
        for (const std::string& page : {file, server.url("/page.html")}) {
            SCOPED_TRACE(std::string(c.what) + " in " + page);
            if (c.told.empty()) {
                EXPECT_EQ(snapshot(page, "page.png"), shown);
                EXPECT_EQ(snapshot("--face npapi " + page, "page.png"), shown);
                continue;
            }
            const HostRun run = runHost(page + " --headless --snapshot " + dir.file("page.png") +
                                        " --size 320x240");
            EXPECT_EQ(run.exitCode, 1) << run.printed;
            EXPECT_NE(run.printed.find(c.told), std::string::npos) << run.printed;
            EXPECT_EQ(run.printed.find("embeds no plug-in\n"), std::string::npos) << run.printed;
        }
    }
}

// A settings file that is not a regular file (a FIFO, a device, a folder), in the registry's place
// or the desktop's, is refused at once and left as it is, and registration says why in words; so
// is a link in place of a lock file.
TEST_F(HostProgram, SettingsFilesThatAreNoRegularFilesAreRefusedInWords) {
    const std::string elsewhere = dir.file("elsewhere");
    struct Case {
        std::string file;
        std::function<int(const std::string&)> make;
        std::string words;
    };
    const auto fifo = [](const std::string& path) { return ::mkfifo(path.c_str(), 0600); };
    const auto zero = [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()); };
    const auto folder = [](const std::string& path) { return ::mkdir(path.c_str(), 0700); };
    const auto link = [&](const std::string& path) {
        return ::symlink(elsewhere.c_str(), path.c_str());
    };
    const Case cases[] = {
        {"config/mimeapps.list", fifo, "mimeapps.list is a FIFO, not a regular file"},
        {"config/mimeapps.list", zero, "mimeapps.list is a character device, not a regular file"},
        {"config/mimeapps.list", folder, "mimeapps.list is a folder, not a regular file"},
        {"classes.reg", fifo, "classes.reg is a FIFO, not a regular file"},
        {"classes.reg", zero, "classes.reg is a character device, not a regular file"},
        {"classes.reg.lock", link, "classes.reg.lock is a link, which a lock file may not be"},
        {"classes.reg.session.lock", link,
         "classes.reg.session.lock is a link, which a lock file may not be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.words);
        std::filesystem::remove_all(dir.file("config"));
        std::filesystem::create_directories(dir.file("config"));
        const std::string path = dir.file(c.file);
        std::filesystem::remove_all(path);
        ASSERT_EQ(c.make(path), 0);
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        for (const char* option : {"--register", "--unregister"}) {
            SCOPED_TRACE(option);
            // A hang or a file read without end fails the run, not the test program. A
            // sanitizer's allocator reserves its shadow at start and cannot run under an
            // address-space limit: there the time limit alone ends a read without end.
            const HostRun run = runProgram(
                fixtures::kSanitizedAllocator ? "timeout 20" : "ulimit -v 4000000; timeout 20",
                std::string(TELLURA_HOST_PROGRAM) + " " + option);
            EXPECT_EQ(run.exitCode, 1) << run.printed;
            EXPECT_NE(run.printed.find(c.words), std::string::npos) << run.printed;
            struct stat after {};
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        std::filesystem::remove_all(path);
    }
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

// Registrations and unregistrations of one user at once each run whole, one after another: none
// fails on the other's keys or on the desktop's tools racing in one folder.
TEST_F(HostProgram, ConcurrentRegistrationsAllSucceed) {
    std::string script;
    for (int i = 0; i < 20; ++i) {
        // Appended piece by piece: g++ 12 takes one long sum of these for a write out of bounds.
        script.append("( ").append(TELLURA_HOST_PROGRAM);
        script.append(i % 2 ? " --unregister" : " --register");
        script.append("; echo \"run ").append(std::to_string(i)).append(" exit $?\" ) &\n");
    }
    script += "wait\n";
    const HostRun run = runProgram("sh", writeText("together.sh", script));
    EXPECT_EQ(run.exitCode, 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(run.printed.find("run " + std::to_string(i) + " exit 0\n"), std::string::npos)
            << run.printed;
}

// Files whose headers claim far more than they hold, or another sample type than they are coded
// in: each program gives a status or a picture, never a crash. Those that claim gigabytes of
// layout in a few bytes are told as damaged or implausible, not as wanting memory: more of it
// would show nothing of them.
TEST_F(HostProgram, HostileFilesGiveAStatusOrAPictureInBothPrograms) {
    struct Case {
        const char* file;
        // tellura-view's status, said in words; none when it shows a picture.
        const char* status;
    };
    const Case cases[] = {
        {"skipped-packet-past-data.j2k", "(status 50905)"},
        {"codeblock-grid-2gb.j2k", "damaged or implausible: its header claims an image far larger "
                                   "than its data holds (status 50908)"},
        {"tile-area-8gb.j2k", "damaged or implausible: its header claims an image far larger "
                              "than its data holds (status 50908)"},
        // One tile of 4294967280 x 16 without reduced levels, in 8 bytes: told before a view
        // sets out to read rows of four billion samples.
        {"tile-4294967280x16.j2k", "damaged or implausible: its header claims an image far "
                                   "larger than its data holds (status 50908)"},
        {"large-subblock-redecoded.wx4", nullptr},
        // An 8-bit WX4 file whose header's significant bits say 32 (or 31): unsigned (signed)
        // 32-bit samples, which the display does not take. Once a crash of the window's paint.
        {"sample-bits-32.wx4", "the image has 32-bit unsigned integer samples, which this viewer "
                               "cannot show"},
        {"sample-bits-31.wx4", "the image has 32-bit signed integer samples, which this viewer "
                               "cannot show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(TELLURA_HOSTILE_DIR) + "/" + c.file;
        const std::string viewed = dir.file("view.png");
        const HostRun view =
            runProgram(TELLURA_VIEW_PROGRAM, path + " --headless --snapshot " + viewed);
        EXPECT_EQ(view.exitCode, c.status ? 1 : 0) << view.printed;
        if (c.status) {
            EXPECT_NE(view.printed.find(c.status), std::string::npos) << view.printed;
        } else {
            EXPECT_GT(colours(pixelsOf(viewed)), 1u);
        }
        // The host, too, answers 1 for a picture whose tiles could not be read.
        const std::string hosted = dir.file("host.png");
        const HostRun host =
            runHost("--src " + path + " --headless --size 320x240 --snapshot " + hosted);
        EXPECT_EQ(host.exitCode, c.status ? 1 : 0) << host.printed;
        if (c.status) {
            EXPECT_NE(host.printed.find(c.status), std::string::npos) << host.printed;
        } else {
            EXPECT_GT(colours(pixelsOf(hosted)), 1u);
        }
    }
}

// A Wavix file of any generation and layout cut short anywhere, from its first packet's header to
// its last byte, is told as a file cut short in both programs (when the open fails, and when tiles
// fail), never as damaged or of another version; or, where the cut leaves out only what no reader
// needs (a WX2 file's end marker), it shows the whole file's picture. A file of full length
// damaged in its version keeps words that say so.
TEST_F(HostProgram, ACutWavixFileIsToldAsCutShortInBothPrograms) {
    testenc::WX2Picture picture;
    picture.width = 120;
    picture.height = 90;
    picture.bands = 3;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            for (int b = 0; b < 3; ++b)
                picture.samples.push_back(std::uint8_t((x * (b + 1) + y * (3 - b)) & 0xFF));
    testenc::EncodeOptions dataFirst;
    dataFirst.subblock = 16;
    dataFirst.levels = 3;
    dataFirst.layout = testenc::kLayoutDataFirst;
    dataFirst.ordering = testenc::kPipeOrder;
    std::ifstream in(TELLURA_SAMPLE_WX4, std::ios::binary);
    const std::vector<std::uint8_t> sample{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } files[] = {
        {"WX2", testenc::wx2EncodeFile(picture, testenc::WX2EncodeOptions{})},
        {"WX3 interleaved", test::wavixContainer(testenc::kWX3Version, nullptr, 120, 90)},
        {"WX4 interleaved", test::wavixContainer(testenc::kWX4Version, nullptr, 120, 90)},
        {"WX4 data-first",
         testenc::writeContainer(
             testenc::kWX4Version,
             {{testenc::encodeImage(testenc::generatedImage(120, 90, 3, 5, 0, 255), dataFirst),
               {},
               {}}},
             true)},
        {"samples/terrain.wx4", sample},
    };
    // Both faces tell a failure in the library's words: the NPAPI face is run on the sample.
    const std::vector<const char*> programs = {"view", "activex"};
    const std::vector<const char*> allPrograms = {"view", "activex", "npapi"};
    // The picture of each program, of the file and of a cut one.
    const auto show = [&](const char* program, const std::string& path, const std::string& shot) {
        return std::string(program) == "view"
                   ? runProgram(TELLURA_VIEW_PROGRAM,
                                path + " --headless --size 320x240 --snapshot " + shot)
                   : runHost("--face " + std::string(program) + " --src " + path +
                             " --headless --size 320x240 --snapshot " + shot);
    };
    for (const auto& file : files) {
        ASSERT_GT(file.bytes.size(), 400u) << file.name;
        const std::string whole = dir.writeFile("whole.wx4", file.bytes);
        std::map<std::string, std::vector<std::uint32_t>> pictures;
        const std::vector<const char*>& runs = file.bytes == sample ? allPrograms : programs;
        for (const char* program : runs) {
            const std::string shot = dir.file(std::string("whole-") + program + ".png");
            ASSERT_EQ(show(program, whole, shot).exitCode, 0) << file.name << ", " << program;
            pictures[program] = pixelsOf(shot);
        }
        const std::size_t size = file.bytes.size();
        // Inside the file's 8-byte header and right after it, the smallest cuts (inside the first
        // packets' headers), inside the index that data-first files and contents tables keep near
        // the start, mid-record, and one byte short.
        const std::size_t cuts[] = {4,   8,   9,        20,           40,       100,
                                    200, 300, size / 2, size * 3 / 4, size - 9, size - 1};
        for (const std::size_t at : cuts) {
            const std::string row = std::string(file.name) + " cut to " + std::to_string(at);
            SCOPED_TRACE(row);
            const std::string path = dir.writeFile(
                "cut.wx4", std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.begin() + at));
            for (const char* program : runs) {
                SCOPED_TRACE(program);
                const std::string shot = dir.file("cut.png");
                std::filesystem::remove(shot);
                const HostRun run = show(program, path, shot);
                if (run.exitCode == 0) {
                    EXPECT_TRUE(pixelsOf(shot) == pictures[program]) << "a short picture, exit 0";
                    continue;
                }
                EXPECT_EQ(run.exitCode, 1) << run.printed;
                EXPECT_NE(run.printed.find("truncated"), std::string::npos) << run.printed;
                EXPECT_EQ(run.printed.find("version"), std::string::npos) << run.printed;
            }
        }
    }
    // Of full length, a version this viewer does not read: said so.
    std::vector<std::uint8_t> later = sample;
    later.at(5) = 9;
    const HostRun run = show("view", dir.writeFile("later.wx4", later), dir.file("l.png"));
    EXPECT_EQ(run.exitCode, 1) << run.printed;
    EXPECT_NE(run.printed.find("damaged, or of a version"), std::string::npos) << run.printed;
}

TEST(HostProgramUsage, HelpAndBadCommandLines) {
    const HostRun help = runHost("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.printed.find("usage: tellura-host"), std::string::npos);
    EXPECT_EQ(runHost("").exitCode, 2);
    EXPECT_EQ(runHost("--face other --src x.wx4").exitCode, 2);
    EXPECT_EQ(runHost("--face npapi --call 'ShowFullImage()' --src x.wx4").exitCode, 2);
}

} // namespace
} // namespace Parvix
