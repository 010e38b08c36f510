/*
 * Builds query parameters from C strings, renders one as name=value, and finds a parameter by
 * name, exactly or ignoring ASCII case.
 */
#include "support/url/PXUrlQueryParameter.h"

#include "support/util/PXText.h"

#include <algorithm>
#include <cstring>

namespace Parvix {

PXUrlQueryParameter::PXUrlQueryParameter(const char* name, const char* value)
    : m_name(stringFromText(name)), m_value(stringFromText(value)) {}

std::string PXUrlQueryParameter::render() const {
    return m_name + separator() + m_value;
}

PXUrlQuery::const_iterator findUrlQueryParameter(PXUrlQuery::const_iterator first,
                                                 PXUrlQuery::const_iterator last, const char* name,
                                                 bool exact) {
    if (!name)
        return last;
    return std::find_if(first, last, [&](const PXUrlQueryParameter& parameter) {
        // With several parameters of the same name, find_if stops at the first, so the earliest in
        // the range is answered.
        return exact ? parameter.name() == name : equalsIgnoringCase(parameter.name(), name);
    });
}

} // namespace Parvix
