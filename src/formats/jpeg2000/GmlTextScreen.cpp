/*
 * Screens a GML text before anything else reads it: first the whole text as it is, then, through
 * Expat, every attribute value and every run of element text. The Expat callbacks share one Screen
 * through the parser's user data. A piece that screenCoordinateSystem rejects, or a failure, is
 * kept there and stops the parser. screenGmlTexts then answers that status, together with the
 * rejected piece.
 */
#include "formats/jpeg2000/GmlTextScreen_internal.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "image/georef/PXCoordinateSystemScreen.h"

#include <expat.h>

#include <climits>
#include <memory>
#include <utility>

namespace Parvix {

namespace {

// Expat's callbacks are C: nothing may be thrown through them, so a failure is kept and the
// parser stopped.
struct Screen {
    XML_Parser parser = nullptr;
    // The text of the element being read, in the pieces Expat hands it over in.
    std::string text;
    // The first rejected piece; nothing is screened after status has failed.
    std::string refused;
    int status = Status::Ok;

    // Runs the step, which answers a status, unless a failure came before; stops at one.
    template <class Step>
    void guarded(Step&& step) {
        if (status == Status::Ok)
            status = statusOf(std::forward<Step>(step));
        // The step runs only while no earlier callback has failed. Any failure halts the parser,
        // which then makes XML_Parse return an error.
        if (status != Status::Ok)
            XML_StopParser(parser, XML_FALSE);
    }
    void take(std::string_view piece) {
        guarded([&] {
            if (screenCoordinateSystem(piece) == Status::Ok)
                return Status::Ok;
            refused = std::string(piece);
            return Status::GeoSystemNamesFile;
        });
    }
    void flushText() {
        take(text);
        text.clear();
    }
};

void XMLCALL onStart(void* user, const XML_Char*, const XML_Char** attributes) {
    auto& screen = *static_cast<Screen*>(user);
    // Text before a child element is screened on its own, so mixed content is screened in the runs
    // its tags split it into.
    screen.flushText();
    // Expat passes attributes as name and value pairs that end at a null name; only the values are
    // screened.
    for (const XML_Char** a = attributes; a && a[0] && a[1]; a += 2)
        screen.take(a[1]);
}

void XMLCALL onEnd(void* user, const XML_Char*) {
    static_cast<Screen*>(user)->flushText();
}

void XMLCALL onText(void* user, const XML_Char* text, int length) {
    auto& screen = *static_cast<Screen*>(user);
    screen.guarded([&] {
        // Appending is guarded too, so a failed allocation stops the parser just as a rejection
        // does.
        screen.text.append(text, std::size_t(length));
        return Status::Ok;
    });
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

} // namespace

int screenGmlTexts(std::string_view xml, std::string& refused) {
    refused.clear();
    return statusOf([&] {
        // The raw text, with its references still undecoded, is screened before any parsing.
        if (screenCoordinateSystem(xml) != Status::Ok) {
            refused = std::string(xml);
            return Status::GeoSystemNamesFile;
        }
        // XML_Parse takes an int length.
        if (xml.size() > std::size_t(INT_MAX))
            return Status::Failure;
        const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
        if (!parser)
            return Status::NoMemory;
        Screen screen;
        screen.parser = parser.get();
        XML_SetUserData(parser.get(), &screen);
        XML_SetElementHandler(parser.get(), onStart, onEnd);
        XML_SetCharacterDataHandler(parser.get(), onText);
        const XML_Status parsed =
            XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE);
        // The screen's status comes first because a stopped parser also makes XML_Parse fail, and
        // that case must answer the rejection rather than Status::Failure.
        if (screen.status != Status::Ok) {
            refused = std::move(screen.refused);
            return screen.status;
        }
        return parsed == XML_STATUS_OK ? Status::Ok : Status::Failure;
    });
}

} // namespace Parvix
