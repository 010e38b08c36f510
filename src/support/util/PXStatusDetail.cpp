/*
 * Sets context and parameters on a status detail, ignoring null or empty text.
 */
#include "support/util/PXStatusDetail.h"

#include "core/PXStatus.h"

namespace Parvix {

void PXStatusDetail::setContext(const char* text) {
    if (text && *text)
        m_context = text;
}

int PXStatusDetail::addParameter(const char* text) {
    if (!text || !*text)
        return Status::Failure;
    m_parameters.emplace_back(text);
    return Status::Ok;
}

void pushStatusDetail(int) {}

void setStatusDetailContext(int, const char*) {}

void addStatusDetailInt(int) {}

// Answers Ok, so callers that check the result carry on.
int addStatusDetailText(const char*) {
    return Status::Ok;
}

void addStatusDetailPath(const PXFilePath&) {}

} // namespace Parvix
