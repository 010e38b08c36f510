#pragma once

#include "platform/ui/PrintDevice.h"
#include "platform/ui/PrintPainting_internal.h"
#include "platform/ui/Ui_internal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Parvix::platform::ui {

// A printer for tests: every call goes into a log, each page is drawn on a cairo recording
// surface in device pixels, and any one kind of call can be made to fail. Pages count as sent
// only once finish succeeds.
class RecordingPrintDevice final : public PrintDevice {
public:
    enum class Call { Dialog, StartDocument, StartPage, DrawImage, EndPage, Finish, Abort };
    struct Entry {
        Call call = Call::Dialog;
        std::string name; // StartDocument
        Point at;         // DrawImage
        Size size;        // DrawImage
        int bands = 0;    // DrawImage
        bool answer = true;
    };
    struct Options {
        Size page{1000, 1000};
        PrintResolution resolution{600, 600};
        PrintResolution screen{96, 96};
        bool dialogAnswer = true;
        // The first call of this kind (and every later one) answers false.
        std::optional<Call> failing;
        // Whether it does for want of memory.
        bool lacksMemory = false;
    };

    explicit RecordingPrintDevice(Options options) : m_options(options) {}

    bool runDialog() override;
    bool startDocument(const std::string& name) override;
    Size pageSize() const override { return m_options.page; }
    PrintResolution deviceResolution() const override { return m_options.resolution; }
    PrintResolution screenResolution() const override { return m_options.screen; }
    bool startPage() override;
    bool drawImage(Point at, const Picture& picture) override;
    bool endPage() override;
    bool finish() override;
    void abort() override;
    // A dialog answered false by `dialogAnswer` was cancelled; one made to fail was not.
    bool dialogCancelled() const override { return m_cancelled; }
    bool lacksMemory() const override { return m_options.lacksMemory; }

    const std::vector<Entry>& log() const { return m_log; }
    // The calls alone, in order.
    std::vector<Call> calls() const;
    bool sent() const { return m_sent; }
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    // Page `index` as 0xRRGGBB values, row by row, on white paper.
    std::vector<std::uint32_t> pagePixels(int index) const;

private:
    bool record(Call call) {
        Entry entry;
        entry.call = call;
        return record(std::move(entry));
    }
    bool record(Entry entry);

    Options m_options;
    std::vector<Entry> m_log;
    std::vector<SurfacePtr> m_pages;
    CairoPtr m_cr;
    bool m_sent = false;
    bool m_cancelled = false;
};

} // namespace Parvix::platform::ui
