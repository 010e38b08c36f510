/*
 * Test helpers that build a synthetic multi-band picture, can lock its encode options with a
 * password, open encoded bytes as a WX2 database, and decode that database back into interleaved
 * 8-bit samples. There are two decode paths. wx2DecodeRect drives a WX2Decoder through setScene,
 * then one decodeStrip per strip, then endScene, copying each strip into its place in the output.
 * readScene and readAll instead read through a WX2ImageReader stage at a magnification. Each
 * result travels in WX2Pixels, whose status holds the first failing call, and wx2Psnr scores how
 * close a lossy round trip came.
 */
#pragma once

#include "core/PXStatus.h"
#include "image/pixel/PXIPixel.h"
#include "image/scene/PXIBandBuffer.h"
#include "image/scene/PXISceneRect.h"
#include "image/scene/PXLevels.h"
#include "image/stage/PXIDelegates.h"
#include "support/fixtures/ClassicalMetadataWriter.h"
#include "support/fixtures/StreamBytes.h"
#include "testenc/LockEncoder.h"
#include "testenc/wx2/WX2FileWriter.h"
#include "wavix/lock/KeyProvider.h"
#include "wavix/wx2/WX2Decoder.h"
#include "wavix/wx2/WX2FileDBInfo.h"
#include "wavix/wx2/WX2ImageReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace Parvix::test {

// A smooth picture with some texture: every band a different blend of slow waves.
inline testenc::WX2Picture wx2Picture(int width, int height, int bands, double texture = 1.0) {
    testenc::WX2Picture p{width, height, bands, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int b = 0; b < bands; ++b) {
                // The base term stays within 128±70 and the texture term adds ±20·texture, so with
                // texture 1 every value lies in 38..218. The clamp only bites for larger texture.
                // Samples go in y, then x, then band order, which is the interleaving the decoders
                // reproduce.
                const double v = 128 +
                                 70 * std::sin(0.05 * x + 0.9 * b) * std::cos(0.037 * y - 0.4 * b) +
                                 texture * 20 * std::sin(0.31 * x * (b + 1) + 0.23 * y);
                p.samples.push_back(
                    static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))));
            }
        }
    }
    return p;
}

// Locks the image `options` code with `password`: its tables are enciphered with an image key
// that the password's key text unwraps, and the metadata carries the lock.
inline void lockWX2(testenc::WX2EncodeOptions& options, std::string_view password) {
    using fixtures::ClassicalMetadataWriter;
    // The fixed seed gives the same 16-byte image key on every call. The tables are enciphered
    // with this key directly, while the metadata carries it only wrapped by the password's key
    // text (blob) together with its signature.
    const testenc::Bytes imageKey = testenc::seededBytes(11, 16);
    const testenc::ImageKeyFixture key =
        testenc::imageKeyFixture(testenc::passwordKeyText(password), imageKey);
    options.tableKey = imageKey;
    options.metadata =
        ClassicalMetadataWriter()
            .header()
            .record<std::uint8_t>("IMAGE::FILE_IS_LOCKED", ClassicalMetadataWriter::UInt8,
                                  {std::uint8_t(KeyProviderPassword)})
            .record<std::uint8_t>("IMAGE::KEY", ClassicalMetadataWriter::UInt8, key.blob)
            .record<std::uint8_t>("IMAGE::SIGNATURE", ClassicalMetadataWriter::UInt8, key.signature)
            .end()
            .bytes();
}

inline PXColorScheme wx2Scheme(int bands) {
    // Any band count other than 1 or 3, for example 2 or 4, maps to CMYK.
    return bands == 1 ? PXColorSchemeGray : bands == 3 ? PXColorSchemeRGB : PXColorSchemeCMYK;
}

// A database over an encoded stream, read.
inline std::shared_ptr<WX2FileDBInfo> wx2Database(const std::vector<std::uint8_t>& bytes,
                                                  bool dither = true, bool keepHeaders = false) {
    std::shared_ptr<PXIOStreamInf> stream = fixtures::memoryStreamWith(bytes);
    // The database is returned even when readDatabase fails, because EXPECT_EQ only records the
    // failure and does not stop the test.
    auto db = std::make_shared<WX2FileDBInfo>(stream, nullptr, dither, false, keepHeaders);
    EXPECT_EQ(db->readDatabase(), Status::Ok);
    return db;
}

// Answers non-zero from the `at`-th question on.
class StopAt : public PXIInterruptDelegate {
public:
    explicit StopAt(int at) : m_at(at) {}
    // The counter is incremented before the comparison. With at = 3 the answers are 0, 0, 1, 1,
    // and so on; with at ≤ 1 the very first question is answered non-zero.
    int interruptStatus() override { return ++m_count >= m_at ? 1 : 0; }

private:
    int m_at;
    int m_count = 0;
};

// Decoded pixels, interleaved like the picture.
struct WX2Pixels {
    int status = Status::Ok;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> samples;
};

// Decodes `rect` at `level` strip by strip into 8-bit samples; `beforeStrip` (may be empty) is
// called with each strip's index before it is decoded.
inline WX2Pixels wx2DecodeRect(WX2Decoder& decoder, const WX2DBInfo& db, const WX2Rect& rect,
                               int level, int stripHeight,
                               PXIInterruptDelegate* interrupt = nullptr,
                               const std::function<void(int)>& beforeStrip = {}) {
    WX2Pixels out;
    out.width = rect.width();
    out.height = rect.height();
    const int bands = db.bands();
    // The zero-filled samples are sized before setScene runs, so a failed scene still returns a
    // width·height·bands vector.
    out.samples.assign(static_cast<std::size_t>(out.width * out.height * bands), 0);
    // A failed setScene returns without calling endScene.
    if ((out.status = decoder.setScene(rect, level, stripHeight, interrupt)) != Status::Ok) {
        return out;
    }
    const PXIPixel pixel(wx2Scheme(bands), static_cast<std::uint16_t>(bands), PXSampleTypeUInt8);
    for (int i = 0; i < decoder.stripCount(); ++i) {
        const WX2Rect strip = decoder.stripRect(i);
        // Each strip gets a fresh buffer sized to that strip, which can be smaller than the full
        // strip height at the bottom edge.
        PXIBandBuffer buffer(pixel, static_cast<std::uint32_t>(strip.width()),
                             static_cast<std::uint32_t>(strip.height()));
        // The hook runs after the buffer exists but before decodeStrip, so a test can change state
        // between strips.
        if (beforeStrip)
            beforeStrip(i);
        if ((out.status = decoder.decodeStrip(buffer)) != Status::Ok) {
            (void)decoder.endScene();
            return out;
        }
        for (std::int64_t y = 0; y < strip.height(); ++y) {
            for (std::int64_t x = 0; x < strip.width(); ++x) {
                for (int b = 0; b < bands; ++b) {
                    // Strip and rect share level coordinates. For example, rect.y0 = 10, strip.y0
                    // = 74 and y = 3 give output row 67.
                    const std::int64_t oy = strip.y0 - rect.y0 + y;
                    const std::int64_t ox = strip.x0 - rect.x0 + x;
                    out.samples[static_cast<std::size_t>((oy * out.width + ox) * bands + b)] =
                        buffer.rowData(static_cast<std::uint16_t>(b),
                                       static_cast<std::uint32_t>(y))[x];
                }
            }
        }
    }
    // On success, endScene's status becomes the final status.
    out.status = decoder.endScene();
    return out;
}

// The whole image at `level`.
inline WX2Pixels wx2DecodeAll(const WX2DBInfo& db, int level, int stripHeight = 64,
                              PXIInterruptDelegate* interrupt = nullptr) {
    // The const_cast is needed because WX2Decoder takes a non-const database reference.
    WX2DBInfo& mutableDb = const_cast<WX2DBInfo&>(db);
    WX2Decoder decoder(mutableDb);
    // A non-negative level rounds the division by 2^level up: width 100 at level 2 gives (99>>2)+1
    // = 25. A negative level magnifies instead, so level −1 gives 200.
    const std::int64_t w = level >= 0 ? ((db.width() - 1) >> level) + 1 : db.width() << -level;
    const std::int64_t h = level >= 0 ? ((db.height() - 1) >> level) + 1 : db.height() << -level;
    // The far corner is passed as the last column and row index, w−1 and h−1.
    return wx2DecodeRect(decoder, db, {0, 0, w - 1, h - 1}, level, stripHeight, interrupt);
}

// The loop runs over a's size, so b must be at least as long. With mse 1 the result is
// 10·log10(65025) ≈ 48.13 dB. Identical inputs return 999 instead of infinity.
inline double wx2Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.size());
    return mse == 0 ? 999.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The scene read through the stage, interleaved like the picture.
inline WX2Pixels readScene(WX2ImageReader& reader, const PXISceneRect& scene) {
    WX2Pixels out;
    const PXIPixel& pixel = *reader.pixelProps();
    const int bands = pixel.numBands();
    out.width = scene.numColumns();
    out.height = scene.numRows();
    PXIBandBuffer buffer(pixel, static_cast<std::uint32_t>(out.width),
                         static_cast<std::uint32_t>(out.height));
    // Unlike wx2DecodeRect, a failed read leaves samples empty rather than zero-filled.
    if ((out.status = reader.read(scene, buffer)) != Status::Ok)
        return out;
    for (std::int64_t y = 0; y < out.height; ++y)
        for (std::int64_t x = 0; x < out.width; ++x)
            for (int b = 0; b < bands; ++b)
                out.samples.push_back(buffer.rowData(static_cast<std::uint16_t>(b),
                                                     static_cast<std::uint32_t>(y))[x]);
    return out;
}

inline WX2Pixels readAll(WX2ImageReader& reader, int level = 0) {
    std::uint32_t w = 0, h = 0;
    // The level is turned into a magnification, and the whole image at that magnification is then
    // read as one scene.
    const double m = magnificationOfLevel(level);
    EXPECT_EQ(reader.dimensionsAtMagnification(m, w, h), Status::Ok);
    return readScene(reader, PXISceneRect(0, 0, w, h, m));
}

} // namespace Parvix::test
