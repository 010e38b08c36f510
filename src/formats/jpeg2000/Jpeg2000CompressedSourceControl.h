#pragma once

#include "support/stream/PXIOStreamInf.h"

#include <cstdint>

namespace Parvix {

// Opens and closes what a JPEG 2000 source reads from around each use. The base keeps its data
// open always (a JPIP client's cache).
class Jpeg2000CompressedSourceControlBase {
public:
    virtual ~Jpeg2000CompressedSourceControlBase() = default;
    virtual std::int64_t size() { return 0; }
    [[nodiscard]] virtual int resume() { return 0; }
    virtual int suspend() { return 0; }
    virtual bool keepsOpen() const { return true; }
};

// Closes a stream between uses so that a viewed image does not keep its file open, and reopens
// it at the position it had.
class Jpeg2000CompressedSourceControl : public Jpeg2000CompressedSourceControlBase {
public:
    Jpeg2000CompressedSourceControl(PXIOStreamInf& stream, bool keepOpen)
        : m_stream(stream), m_keepOpen(keepOpen) {}

    // Measured once, with the stream resumed, then suspended again.
    std::int64_t size() override;
    // 0 when the stream is open; else it is opened and moved to the remembered position.
    [[nodiscard]] int resume() override;
    // Remembers the position and closes the stream, unless it is kept open or closed already.
    int suspend() override;
    bool keepsOpen() const override { return m_keepOpen; }

private:
    PXIOStreamInf& m_stream;
    bool m_keepOpen;
    std::int64_t m_position = 0;
    std::int64_t m_size = -1;
};

// Resumes a control for a scope and suspends it at the end, also on an exception.
class Jpeg2000ControlScope {
public:
    explicit Jpeg2000ControlScope(Jpeg2000CompressedSourceControlBase* control)
        : m_control(control) {}
    Jpeg2000ControlScope(const Jpeg2000ControlScope&) = delete;
    Jpeg2000ControlScope& operator=(const Jpeg2000ControlScope&) = delete;
    ~Jpeg2000ControlScope() {
        if (m_control != nullptr)
            (void)m_control->suspend();
    }
    [[nodiscard]] int resume() { return m_control != nullptr ? m_control->resume() : 0; }
    // Suspends now and answers its status.
    int suspend() {
        Jpeg2000CompressedSourceControlBase* control = m_control;
        m_control = nullptr;
        return control != nullptr ? control->suspend() : 0;
    }

private:
    Jpeg2000CompressedSourceControlBase* m_control;
};

} // namespace Parvix
