#pragma once

#include "host/PageTag.h"

#include <string_view>

namespace Parvix::host {

// Whether an <object> with these attributes (names in ASCII lower case, values decoded) is one
// that the caller looks for.
using ObjectFilter = bool (*)(const NameValues& attributes);

// The first element, by where its start tag stands in the page, that a browser would make into a
// plug-in: an <embed>, or an <object> that `wanted` accepts, with its <param>s (those whose
// nearest object it is). The page is read by an HTML5 parser, so character references, comments,
// CR and NUL, and the elements whose content is text, come out as in a browser; an element that
// a browser never shows as a plug-in (inside a template, or in SVG or MathML, or dropped by the
// parser, as inside a select) is passed over. The page is read whole: an object that it ends
// inside is closed there, as a browser closes it. A page that nests too deeply for the parser
// (kMaxPageDepth, kMaxPageWork) is not parsed: none, marked tooDeep.
PageTag firstPluginElement(std::string_view page, ObjectFilter wanted);

} // namespace Parvix::host
