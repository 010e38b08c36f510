#pragma once

#include "core/PXStatus.h"

#include <string>
#include <vector>

namespace Parvix {

class PXFilePath;

// A status code with the context and parameters that explain it.
class PXStatusDetail {
public:
    explicit PXStatusDetail(int status = Status::Ok) : m_status(status) {}

    int status() const { return m_status; }
    const std::string& context() const { return m_context; }
    const std::vector<std::string>& parameters() const { return m_parameters; }

    // A null or empty text leaves the context as it is.
    void setContext(const char* text);
    // Status::Failure for a null or empty text, else appends a copy and answers Status::Ok.
    [[nodiscard]] int addParameter(const char* text);

private:
    int m_status;
    std::string m_context;
    std::vector<std::string> m_parameters;
};

// Failing readers and writers attach their code and the file names or numbers at hand to the
// process-wide detail list. Nothing in the system creates that list or reads it back, so these
// return at once without effect.
void pushStatusDetail(int status);
void setStatusDetailContext(int status, const char* text);
void addStatusDetailInt(int value);
[[nodiscard]] int addStatusDetailText(const char* text);
void addStatusDetailPath(const PXFilePath& path);

} // namespace Parvix
