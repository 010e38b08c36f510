/*
 * Reads per-band minimum and maximum values out of GDAL's XML metadata with expat's streaming
 * parser. readGdalStatistics fills a StatisticsParse record, makes it the parser's user data and
 * feeds the whole text in one call. The start handler picks qualifying Item elements, the text
 * handler gathers their character data, and the end handler converts that text and stores it for
 * the band. Any handler can set failed and halt the parser, which makes the result count as not
 * found. Per-band flags then decide whether every band got both values.
 */
#include "formats/tiff/TIFFGdalStatistics.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace Parvix {

namespace {

// GDAL's metadata of a few bands is a few kilobytes; a larger text is not read.
constexpr std::size_t kMaxStatisticsXml = std::size_t(1) << 20;
// A number needs no more characters than this.
constexpr std::size_t kMaxStatisticsValue = 64;

// State shared by the handlers for one parse. The output vectors are the caller's and are sized to
// bands before parsing. haveMinimum and haveMaximum record which slots were actually set, because
// a stored 0 cannot be told from the initial 0.
struct StatisticsParse {
    XML_Parser parser = nullptr;
    std::uint16_t bands = 0;
    std::vector<double>* minimum = nullptr;
    std::vector<double>* maximum = nullptr;
    std::vector<bool> haveMinimum;
    std::vector<bool> haveMaximum;
    // The item being read: its band and kind, and its text so far.
    bool inItem = false;
    bool itemIsMinimum = false;
    std::uint16_t itemBand = 0;
    std::string text;
    bool failed = false;
};

// Expat passes attributes as a null-terminated array of alternating name and value pointers, hence
// the step of two. Returns null when the attribute is absent.
const char* statisticsAttribute(const XML_Char** attributes, const char* name) {
    for (const XML_Char** a = attributes; a && a[0]; a += 2)
        if (std::strcmp(a[0], name) == 0)
            return a[1];
    return nullptr;
}

// Halts expat without the option to resume. readGdalStatistics checks failed after XML_Parse
// returns, so both the flag and the stop are needed.
void stopStatisticsParse(StatisticsParse& parse) {
    parse.failed = true;
    XML_StopParser(parse.parser, XML_FALSE);
}

void XMLCALL onStatisticsStart(void* user, const XML_Char* element, const XML_Char** attributes) {
    auto& parse = *static_cast<StatisticsParse*>(user);
    // A start tag that arrives while an item is open is ignored, so only the outer Item opens a
    // value.
    if (parse.inItem || std::strcmp(element, "Item") != 0)
        return;
    const char* name = statisticsAttribute(attributes, "name");
    const char* sample = statisticsAttribute(attributes, "sample");
    const char* domain = statisticsAttribute(attributes, "domain");
    // An item with a non-empty domain belongs to another metadata domain and is skipped. A missing
    // domain and domain="" both count as the default one.
    if (!name || !sample || (domain && *domain))
        return;
    const bool isMinimum = std::strcmp(name, "STATISTICS_MINIMUM") == 0;
    if (!isMinimum && std::strcmp(name, "STATISTICS_MAXIMUM") != 0)
        return;
    std::uint16_t band = 0;
    const char* end = sample + std::strlen(sample);
    // The sample attribute must be all decimal digits and below bands. For example, with bands 3,
    // sample="2" is accepted, while "3" or "2 " is skipped.
    const auto [at, error] = std::from_chars(sample, end, band);
    if (error != std::errc() || at != end || band >= parse.bands)
        return;
    parse.inItem = true;
    parse.itemIsMinimum = isMinimum;
    parse.itemBand = band;
    parse.text.clear();
}

void XMLCALL onStatisticsText(void* user, const XML_Char* text, int length) {
    auto& parse = *static_cast<StatisticsParse*>(user);
    if (!parse.inItem)
        return;
    // Text beyond kMaxStatisticsValue stops the whole parse rather than being truncated. With the
    // reserve made in readGdalStatistics, this keeps append from reallocating inside expat's
    // frames.
    if (parse.text.size() + std::size_t(length) > kMaxStatisticsValue)
        return stopStatisticsParse(parse);
    parse.text.append(text, std::size_t(length));
}

void XMLCALL onStatisticsEnd(void* user, const XML_Char* element) {
    auto& parse = *static_cast<StatisticsParse*>(user);
    if (!parse.inItem || std::strcmp(element, "Item") != 0)
        return;
    parse.inItem = false;
    // Surrounding whitespace is trimmed, and an item holding only whitespace fails the parse.
    // from_chars must consume everything that remains and the value must be finite: "100.5"
    // passes, while "100 x", "inf" and "nan" fail. A later item for the same band and kind
    // overwrites an earlier one.
    const std::size_t first = parse.text.find_first_not_of(" \t\r\n");
    const std::size_t last = parse.text.find_last_not_of(" \t\r\n");
    if (first == std::string::npos)
        return stopStatisticsParse(parse);
    const char* begin = parse.text.data() + first;
    const char* end = parse.text.data() + last + 1;
    double value = 0;
    const auto [at, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || at != end || !std::isfinite(value))
        return stopStatisticsParse(parse);
    (parse.itemIsMinimum ? *parse.minimum : *parse.maximum)[parse.itemBand] = value;
    (parse.itemIsMinimum ? parse.haveMinimum : parse.haveMaximum)[parse.itemBand] = true;
}

// Entities declared in the text could multiply it without bound: such a text is refused.
void XMLCALL onStatisticsEntity(void* user, const XML_Char*, int, const XML_Char*, int,
                                const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) {
    stopStatisticsParse(*static_cast<StatisticsParse*>(user));
}

struct StatisticsParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

} // namespace

// Zero bands, empty text or text beyond kMaxStatisticsXml return Ok with found false and the
// outputs untouched. Otherwise the outputs are reset to bands zeros before parsing, so after a
// failed parse they may hold some values while found stays false.
int readGdalStatistics(std::string_view xml, std::uint16_t bands, std::vector<double>& minimum,
                       std::vector<double>& maximum, bool& found) {
    found = false;
    if (bands == 0 || xml.empty() || xml.size() > kMaxStatisticsXml)
        return Status::Ok;
    return statusOf([&] {
        std::unique_ptr<XML_ParserStruct, StatisticsParserFree> parser(XML_ParserCreate(nullptr));
        if (!parser)
            return Status::NoMemory;
        StatisticsParse parse;
        parse.parser = parser.get();
        parse.bands = bands;
        parse.minimum = &minimum;
        parse.maximum = &maximum;
        minimum.assign(bands, 0);
        maximum.assign(bands, 0);
        parse.haveMinimum.assign(bands, false);
        parse.haveMaximum.assign(bands, false);
        // The handlers run inside the parser's frames and must not throw: no text outgrows this.
        parse.text.reserve(kMaxStatisticsValue);
        XML_SetUserData(parser.get(), &parse);
        XML_SetElementHandler(parser.get(), onStatisticsStart, onStatisticsEnd);
        XML_SetCharacterDataHandler(parser.get(), onStatisticsText);
        XML_SetEntityDeclHandler(parser.get(), onStatisticsEntity);
        // The size fits in int because of the kMaxStatisticsXml check above. Malformed XML and a
        // handler-stopped parse both still return Ok, only with found false.
        if (XML_Parse(parser.get(), xml.data(), int(xml.size()), XML_TRUE) != XML_STATUS_OK ||
            parse.failed)
            return Status::Ok;
        // Both values are required for every band: one band missing either leaves found false.
        for (std::uint16_t b = 0; b < bands; ++b)
            if (!parse.haveMinimum[b] || !parse.haveMaximum[b])
                return Status::Ok;
        found = true;
        return Status::Ok;
    });
}

} // namespace Parvix
