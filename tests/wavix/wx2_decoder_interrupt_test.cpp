#include "WX2Decode.h"

#include "image/stage/PXIDelegates.h"

#include <gtest/gtest.h>

namespace Parvix::test {
namespace {

using testenc::wx2EncodeFile;
using testenc::WX2EncodeOptions;

// Counts the questions and answers non-zero from the `stopAt`-th on (0: never).
class CountingInterrupt : public PXIInterruptDelegate {
public:
    explicit CountingInterrupt(int stopAt = 0) : m_stopAt(stopAt) {}
    int interruptStatus() override {
        ++count;
        return m_stopAt != 0 && count >= m_stopAt ? 1 : 0;
    }
    int count = 0;

private:
    int m_stopAt;
};

// 64 x 48, two levels: every subband of level 2 is 16 x 12, one block of three 16 x 5 code
// blocks.
std::vector<std::uint8_t> smallFile(int bands) {
    WX2EncodeOptions o;
    o.levels = 2;
    o.step = 1.0f;
    o.blockWidth = 40;
    o.blockHeight = 24;
    o.codeBlockWidth = 16;
    o.codeBlockHeight = 5;
    return wx2EncodeFile(wx2Picture(64, 48, bands), o);
}

TEST(WX2DecoderInterrupt, AskedTwicePerCodeBlockAndOncePerVerticalColumn) {
    const auto db = wx2Database(smallFile(1));
    struct Case {
        int level;
        int questions;
    };
    // Level 2: the low band alone, three code blocks. Level 1: four subbands of three code
    // blocks each, and a vertical pass over the 16 columns of each horizontal half.
    for (const Case c : {Case{2, 2 * 3}, Case{1, 2 * 12 + 16 + 16}}) {
        CountingInterrupt counter;
        ASSERT_EQ(wx2DecodeAll(*db, c.level, 64, &counter).status, Status::Ok);
        EXPECT_EQ(counter.count, c.questions) << "level " << c.level;
    }
}

TEST(WX2DecoderInterrupt, AnInterruptedReadLeavesTheNextReadWhole) {
    const auto db = wx2Database(smallFile(3));
    WX2Decoder decoder(*db);
    const WX2Rect all{0, 0, 63, 47};
    const WX2Pixels reference = wx2DecodeRect(decoder, *db, all, 0, 7);
    ASSERT_EQ(reference.status, Status::Ok);
    CountingInterrupt counter;
    ASSERT_EQ(wx2DecodeRect(decoder, *db, all, 0, 7, &counter).status, Status::Ok);
    ASSERT_GT(counter.count, 50);
    // Every question of the first strips, then a spread over the rest and the last one.
    std::vector<int> stops;
    for (int k = 1; k <= counter.count; k += k < 60 ? 1 : counter.count / 40) {
        stops.push_back(k);
    }
    stops.push_back(counter.count);
    for (int k : stops) {
        CountingInterrupt stop(k);
        EXPECT_EQ(wx2DecodeRect(decoder, *db, all, 0, 7, &stop).status, Status::WX2Interrupted)
            << k;
        const WX2Pixels again = wx2DecodeRect(decoder, *db, all, 0, 7);
        ASSERT_EQ(again.status, Status::Ok);
        ASSERT_EQ(again.samples, reference.samples) << k;
    }
}

TEST(WX2DecoderInterrupt, EachSceneAsksTheDelegateItWasGiven) {
    const auto db = wx2Database(smallFile(1));
    WX2Decoder decoder(*db);
    CountingInterrupt first;
    {
        CountingInterrupt gone;
        ASSERT_EQ(wx2DecodeRect(decoder, *db, {0, 0, 63, 47}, 1, 64, &gone).status, Status::Ok);
    }
    // The delegate of the earlier read has been destroyed: only this read's one is asked.
    ASSERT_EQ(wx2DecodeRect(decoder, *db, {0, 0, 63, 47}, 1, 64, &first).status, Status::Ok);
    EXPECT_EQ(first.count, 2 * 12 + 16 + 16);
}

} // namespace
} // namespace Parvix::test
