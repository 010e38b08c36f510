#pragma once

#include <string>
#include <vector>

namespace Parvix {

// One name=value pair of a URL's query. The separator is always "=".
class PXUrlQueryParameter {
public:
    PXUrlQueryParameter(std::string name, std::string value)
        : m_name(std::move(name)), m_value(std::move(value)) {}
    // A null value gives an empty one.
    PXUrlQueryParameter(const char* name, const char* value);

    const std::string& name() const { return m_name; }
    const std::string& value() const { return m_value; }
    const char* separator() const { return "="; }
    // name, separator, value.
    std::string render() const;

private:
    std::string m_name;
    std::string m_value;
};

using PXUrlQuery = std::vector<PXUrlQueryParameter>;

// The first parameter in [first, last) whose name is `name`: byte for byte when `exact`, else
// ignoring ASCII case. `last` when there is none or the name is null.
PXUrlQuery::const_iterator findUrlQueryParameter(PXUrlQuery::const_iterator first,
                                                 PXUrlQuery::const_iterator last, const char* name,
                                                 bool exact);

} // namespace Parvix
