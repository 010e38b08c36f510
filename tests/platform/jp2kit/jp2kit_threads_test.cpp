/*
 * Checks that error and warning messages raised while two threads decode a damaged codestream at
 * once are counted whole and never spliced from both threads. The test writes a tiled
 * three-component codestream with the OpenJPEG fixture, then damages and truncates it. It installs
 * one CountingHandler for both errors and warnings and runs the same four-round decode on two
 * threads. Each thread's text is gathered under its own thread id until a flush ends the message,
 * so the message count must reach at least the number of KitErrors thrown.
 */
#include "MemorySource.h"
#include "platform/jp2kit/Codestream.h"
#include "platform/jp2kit/KitMessages.h"
#include "platform/jp2kit/StripeDecompressor.h"
#include "support/fixtures/OpenJpegTools.h"
#include "support/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Parvix {
namespace {

using jp2kit_test::MemorySource;

// Counts whole messages; the kit may call it from any thread.
class CountingHandler : public jp2kit::Message {
public:
    // Appends to the calling thread's own pending entry, so pieces that two threads send at the
    // same time never merge into one message.
    void putText(const char* text) override {
        const std::lock_guard lock(m_mutex);
        m_pending[std::this_thread::get_id()] += text;
    }
    // Only a flush that ends a message counts, and only if that thread gathered some text. The
    // entry is erased either way, so the next message starts empty.
    void flush(bool endOfMessage) override {
        if (!endOfMessage)
            return;
        const std::lock_guard lock(m_mutex);
        if (!m_pending[std::this_thread::get_id()].empty())
            ++messages;
        m_pending.erase(std::this_thread::get_id());
    }
    // Incremented only under m_mutex, and read only after both threads have joined.
    int messages = 0;

private:
    // Guards the texts being gathered; taken alone.
    std::mutex m_mutex;
    std::map<std::thread::id, std::string> m_pending;
};

TEST(KitThreads, TwoThreadsDecodingDamagedCodestreamsKeepTheirOwnMessages) {
    fixtures::TempDir dir;
    const std::string path = dir.file("d.j2k");
    ASSERT_TRUE(
        fixtures::opjCompress(fixtures::patternImage(64, 64, 3, 8, false), path, "-t 32,32 -n 3"));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // Damage the second half: tile data whose packets no longer decode, and a cut end.
    for (std::size_t i = bytes.size() / 2; i < bytes.size(); i += 7)
        bytes[i] ^= 0x5A;
    // Dropping the last 20 bytes also cuts the codestream short, on top of every seventh byte of
    // the second half flipped above.
    bytes.resize(bytes.size() - 20);
    auto handler = std::make_shared<CountingHandler>();
    jp2kit::customizeErrors(handler);
    jp2kit::customizeWarnings(handler);

    std::atomic<int> failures{0};
    // Each thread runs four rounds, alternating the second argument of applyInputRestrictions
    // between 0 and 1. Only KitError counts as a failure; any other exception escaping a
    // std::thread ends the process.
    const auto decode = [&] {
        for (int round = 0; round < 4; ++round) {
            try {
                MemorySource source(bytes);
                jp2kit::Codestream codestream;
                codestream.create(&source);
                codestream.setResilient(true);
                codestream.applyInputRestrictions({}, round % 2, 0, {});
                jp2kit::StripeDecompressor stripes;
                stripes.start(codestream);
                const auto side = int(stripes.region().width);
                // The three planes share one vector, each starting side*side samples after the
                // previous one; every height and gap is side.
                std::vector<std::int16_t> planes(std::size_t(3 * side * side));
                std::int16_t* buffers[] = {planes.data(), planes.data() + side * side,
                                           planes.data() + 2 * side * side};
                const int heights[] = {side, side, side};
                const int gaps[] = {side, side, side};
                const bool isSigned[] = {false, false, false};
                (void)stripes.pullStripe(buffers, heights, gaps, isSigned);
                (void)stripes.finish();
            } catch (const jp2kit::KitError&) {
                ++failures;
            }
        }
    };
    std::thread first(decode);
    std::thread second(decode);
    first.join();
    second.join();
    // The handlers are cleared only after both threads have joined, so no decode is running while
    // they change.
    jp2kit::customizeErrors(nullptr);
    jp2kit::customizeWarnings(nullptr);
    EXPECT_GT(failures.load(), 0);
    EXPECT_GE(handler->messages, failures.load());
}

} // namespace
} // namespace Parvix
