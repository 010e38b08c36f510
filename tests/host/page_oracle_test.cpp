// The tag scanner against a second HTML5 parser (html5lib, run by tests/host/html5_oracle.py) on
// random pages that mix the plug-in's tags with comments, character references, CR, NUL and the
// elements a browser shows nothing of: both must find the same tag, attributes and params.
#include "host/PageTag.h"
#include "plugin/PluginIds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace Parvix::host {
namespace {

std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

NameValues pairs(const std::string& text) {
    NameValues out;
    std::istringstream in(text);
    for (std::string pair; std::getline(in, pair, ',');) {
        const std::size_t colon = pair.find(':');
        out.emplace_back(unhex(pair.substr(0, colon)), unhex(pair.substr(colon + 1)));
    }
    return out;
}

std::string field(std::istringstream& line) {
    std::string out;
    std::getline(line, out, '\t');
    return out;
}

TEST(PageOracle, ScannerFindsWhatAnHtml5ParserFinds) {
    std::string command = TELLURA_PYTHON " " TELLURA_ORACLE " 2026 400 CLSID:";
    command += kControlClassId;
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        output.append(buffer, got);

    std::istringstream lines(output);
    int pages = 0;
    for (std::string text; std::getline(lines, text); ++pages) {
        std::istringstream line(text);
        const std::string page = unhex(field(line));
        const std::string kind = field(line);
        const NameValues attributes = pairs(field(line));
        const NameValues params = pairs(field(line));
        SCOPED_TRACE(page);
        const PageTag tag = findPluginTag(page);
        const PageTag::Kind expected = kind == "embed"    ? PageTag::Embed
                                       : kind == "object" ? PageTag::Object
                                                          : PageTag::None;
        EXPECT_EQ(tag.kind, expected);
        EXPECT_EQ(tag.attributes, attributes);
        EXPECT_EQ(tag.params, params);
    }
    EXPECT_EQ(pages, 400) << "the reference parser did not run: " << command;
}

} // namespace
} // namespace Parvix::host
