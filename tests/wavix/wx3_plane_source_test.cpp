/*
 * Tests how a plane source opens one image of a container: the memory model estimate and choice,
 * the environment variable that overrides the choice, the planeset and security packets, and how
 * streams and stores are shared between sources. Each test encodes a small generated image, writes
 * it into a container and opens that container over a memory stream or a file. It then opens a
 * WX3FileSimplePlaneSource over the container's image 1 and checks the records through a store
 * client with readsAsEncoded. PX_WX3_MEMORY_MODEL is cleared or set with ScopedEnvironment, so the
 * outside environment can't change a result.
 */
#include "EncodedPlanes.h"

#include "core/PXStatus.h"
#include "support/fixtures/KeyProviders.h"
#include "support/fixtures/ScopedEnvironment.h"
#include "support/fixtures/StreamBytes.h"
#include "support/fixtures/TempDir.h"
#include "support/stream/PXIOFileStream.h"
#include "testenc/ImageContainer.h"
#include "testenc/ImageEncoder.h"
#include "testenc/LockEncoder.h"
#include "testenc/SourceImages.h"
#include "testenc/WX3Encoder.h"
#include "wavix/lock/PXLock.h"
#include "wavix/lock/WX3SecurityPacket.h"
#include "wavix/wx3/WX3FilePlaneStore.h"
#include "wavix/wx3/WX3FileSimpleContainer.h"
#include "wavix/wx3/WX3FileSimplePlaneSource.h"
#include "wavix/wx3/WX3ImageSource.h"
#include "wavix/wx3/WX3MemoryModel.h"
#include "wavix/wx3/WX3PlaneStoreClient.h"
#include "wavix/wx3/WX3PlaneWriter.h"
#include "wavix/wx3/WX3SubblockIter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <utility>

namespace Parvix {
namespace {

using fixtures::memoryStreamWith;
using fixtures::ScopedEnvironment;
using test::readsAsEncoded;

// The saturated estimate that the rows expect when the result does not fit 64 bits.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Every encoded image uses two levels and subblock size 16; only ordering and layout vary.
testenc::EncodeOptions optionsOf(std::uint8_t ordering, std::uint8_t layout) {
    testenc::EncodeOptions o;
    o.levels = 2;
    o.subblock = 16;
    o.ordering = ordering;
    o.layout = layout;
    return o;
}

testenc::EncodedImage encoded(std::size_t bands, const testenc::EncodeOptions& options) {
    // The other images in this file differ from this one only in the fourth argument, 8 instead of
    // 7, which gives them other bytes, as ASSERT_NE(before, after) requires below.
    return testenc::encodeImage(testenc::generatedImage(45, 37, bands, 7, 0, 255), options);
}

// An opened container of one encoded image over a memory stream, and the image's source.
struct OpenedImage {
    // Declared first so it is destroyed last, after the container and image that refer to it.
    std::unique_ptr<PXIOStreamInf> stream;
    std::unique_ptr<WX3FileSimpleContainer> container;
    std::unique_ptr<WX3FileSimpleImageSource> image;

    OpenedImage(const testenc::Bytes& bytes, bool keepOpen) {
        // The stream is closed right away, so the container has to open it itself; with keepOpen
        // false, the stream is closed again after open, as LeavesTheContainerStreamToItsOtherUsers
        // checks.
        stream = memoryStreamWith(bytes);
        (void)stream->close();
        container = std::make_unique<WX3FileSimpleContainer>(*stream, keepOpen);
        EXPECT_EQ(container->open(), Status::Ok);
        image = std::make_unique<WX3FileSimpleImageSource>(*container, 1);
        EXPECT_EQ(image->open(), Status::Ok);
    }
};

testenc::Bytes containerOf(const testenc::EncodedImage& image) {
    return testenc::writeContainer(testenc::kWX4Version, {{image, {}, {}}}, false);
}

TEST(WX3MemoryModel, FullModelEstimate) {
    const struct {
        std::uint8_t planes;
        std::uint64_t subblocks;
        std::uint16_t bands;
        std::uint64_t records;
        std::uint64_t bytes;
    } cases[] = {
        {32, 1000000, 4, 0, 1024011814},
        // 16 + 3.4 x 3 / 2 = 21.1, truncated before the constant is added.
        {1, 1, 2, 3, 21 + 11814},
        // 8 x 32 x 4 x 2^54 = 2^64: wrapping would give 11814 and pick the full model.
        {32, std::uint64_t(1) << 54, 4, 0, kMax},
        {255, kMax, 65535, kMax, kMax},
        // Only the floating-point sum passes 2^64.
        {1, (std::uint64_t(1) << 60) - 1, 8, kMax, kMax},
        {1, 1, 0, 0, kMax},
    };
    // The first row is 8 x 32 x 4 x 1000000 = 1024000000 plus the constant 11814. Rows whose
    // result cannot fit 64 bits, and the row with no bands, expect kMax.
    for (const auto& c : cases)
        EXPECT_EQ(wx3FullModelEstimate(c.planes, c.subblocks, c.bands, c.records), c.bytes)
            << int(c.planes) << " " << c.subblocks << " " << c.bands << " " << c.records;
}

TEST(WX3MemoryModel, ChoiceByEstimateAndPlaneset) {
    constexpr int full = kWX3MemoryModelFull, partial = kWX3MemoryModelPartial,
                  byDefault = kWX3MemoryModelDefault;
    const struct {
        int model;
        std::uint64_t estimate;
        std::uint8_t ordering, layout, version1;
        int chosen;
    } cases[] = {
        {byDefault, 1024011814, kOrderingPipe, kLayoutDataFirst, 0, partial},
        {byDefault, 1024011814, kOrderingSubband, kLayoutDataFirst, 0, full},
        {byDefault, 1024011814, kOrderingPipe, kLayoutInterleaved, 0, full},
        {byDefault, 1024011814, kOrderingPipe, kLayoutRasterBlock, 0, full},
        {byDefault, 1024011814, kOrderingPipe, kLayoutDataFirst, 1, full},
        {byDefault, kWX3PartialModelBytes - 1, kOrderingPipe, kLayoutDataFirst, 0, full},
        {byDefault, kWX3PartialModelBytes, kOrderingPipe, kLayoutDataFirst, 0, partial},
        {byDefault, wx3FullModelEstimate(32, std::uint64_t(1) << 54, 4, 0), kOrderingPipe,
         kLayoutDataFirst, 0, partial},
        {partial, 0, kOrderingPipe, kLayoutDataFirst, 0, partial},
        {partial, 0, kOrderingSubband, kLayoutDataFirst, 0, full},
        {full, kMax, kOrderingPipe, kLayoutDataFirst, 0, full},
    };
    // By default, partial is picked only for pipe ordering, the data-first layout, version1 0 and
    // an estimate of at least kWX3PartialModelBytes; every other default row gets full. An
    // explicit partial also falls back to full outside that planeset, and an explicit full holds
    // even at kMax. The saturated estimate for 2^54 subblocks counts as large, so it picks
    // partial.
    for (const auto& c : cases)
        EXPECT_EQ(chooseWX3MemoryModel(c.model, c.estimate, c.ordering, c.layout, c.version1),
                  c.chosen)
            << c.model << " " << c.estimate << " " << int(c.ordering) << " " << int(c.layout) << " "
            << int(c.version1);
}

// The variable is read at every open: each row opens a new plane source of the same container
// (a small pipe-ordered data-first image, where partial is allowed and the default is full).
TEST(WX3FileSimplePlaneSource, MemoryModelVariable) {
    const testenc::EncodedImage image = encoded(1, optionsOf(kOrderingPipe, kLayoutDataFirst));
    // One container serves every row; only the plane source is new.
    OpenedImage opened(containerOf(image), false);
    const struct {
        const char* value;
        int given;
        int chosen;
    } cases[] = {
        {nullptr, kWX3MemoryModelPartial, kWX3MemoryModelPartial},
        {"partially", kWX3MemoryModelFull, kWX3MemoryModelPartial},
        {"partia", kWX3MemoryModelFull, kWX3MemoryModelPartial},
        {"parti", kWX3MemoryModelFull, kWX3MemoryModelFull},
        {"Full", kWX3MemoryModelPartial, kWX3MemoryModelPartial},
        {"full", kWX3MemoryModelPartial, kWX3MemoryModelFull},
        {"fullest", kWX3MemoryModelPartial, kWX3MemoryModelFull},
        {"default", kWX3MemoryModelPartial, kWX3MemoryModelFull},
        {"defaul", kWX3MemoryModelPartial, kWX3MemoryModelPartial},
        {"", kWX3MemoryModelPartial, kWX3MemoryModelPartial},
    };
    // The variable overrides the given model when it reads "partially", "partia", "full",
    // "fullest" or "default" (which gives full here). "parti", "Full", "defaul", the empty string
    // and no variable at all each leave the given model.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnvironment variable("PX_WX3_MEMORY_MODEL", c.value);
        WX3FileSimplePlaneSource source(*opened.image, c.given);
        ASSERT_EQ(source.open(), Status::Ok);
        EXPECT_EQ(source.memoryModel(), c.chosen);
        // The store must be a WX3FilePlaneStore that holds the model the source chose.
        auto* store = dynamic_cast<WX3FilePlaneStore*>(source.planeStore());
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->memoryModel(), c.chosen);
    }
}

TEST(WX3FileSimplePlaneSource, PlanesetAndSecurityPackets) {
    ScopedEnvironment variable("PX_WX3_MEMORY_MODEL", nullptr);
    {
        SCOPED_TRACE("no planeset packet");
        // The container holds only a 40 by 30 image record, so open fails with WX3BadState and no
        // client can be made.
        testenc::ContainerWriter writer;
        testenc::ImageRecord record;
        record.width = 40;
        record.height = 30;
        writer.image(1, record);
        OpenedImage opened(writer.bytes(), false);
        WX3FileSimplePlaneSource source(*opened.image, kWX3MemoryModelDefault);
        EXPECT_EQ(source.open(), Status::WX3BadState);
        EXPECT_EQ(source.createStoreClient(), nullptr);
    }
    {
        SCOPED_TRACE("unlocked");
        const testenc::EncodedImage image =
            encoded(3, optionsOf(kOrderingSubband, kLayoutRasterBlock));
        OpenedImage opened(containerOf(image), false);
        WX3FileSimplePlaneSource source(*opened.image, kWX3MemoryModelDefault);
        ASSERT_EQ(source.open(), Status::Ok);
        // An image written without a lock has no security packet, and its client has no lock.
        EXPECT_EQ(source.security(), nullptr);
        // Ordering and layout come from the planeset packet that the encoder wrote.
        EXPECT_EQ(source.imageInfo().orderingKind, kOrderingSubband);
        EXPECT_EQ(source.imageInfo().planesetLayout, kLayoutRasterBlock);
        auto client = source.createStoreClient();
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->lock(), nullptr);
        EXPECT_TRUE(readsAsEncoded(*client, image, 3, true));
    }
}

// Every layout, and for the pipe-ordered data-first one every memory model, with and without
// read-ahead: a client reads the records the encoder wrote.
TEST(WX3FileSimplePlaneSource, ClientsReadTheEncodedRecords) {
    const struct {
        std::uint8_t ordering, layout;
        std::vector<int> models;
    } cases[] = {
        {kOrderingPipe,
         kLayoutDataFirst,
         {kWX3MemoryModelFull, kWX3MemoryModelPartial, kWX3MemoryModelDefault}},
        {kOrderingSubband, kLayoutInterleaved, {kWX3MemoryModelDefault}},
        {kOrderingPipe, kLayoutRasterBlock, {kWX3MemoryModelPartial}},
    };
    // The memory model comes from the rows alone, not from the environment.
    ScopedEnvironment model("PX_WX3_MEMORY_MODEL", nullptr);
    for (const auto& c : cases) {
        const testenc::EncodedImage image = encoded(3, optionsOf(c.ordering, c.layout));
        OpenedImage opened(containerOf(image), false);
        for (const int memoryModel : c.models) {
            // The unset and empty values of WX3_USE_STREAM_BUFFERS are both tried; the variable is
            // set after open and before the client is created.
            for (const char* buffers : {static_cast<const char*>(nullptr), ""}) {
                SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << " model "
                                                << memoryModel << " buffers " << (buffers != 0));
                WX3FileSimplePlaneSource source(*opened.image, memoryModel);
                ASSERT_EQ(source.open(), Status::Ok);
                ScopedEnvironment readAhead("WX3_USE_STREAM_BUFFERS", buffers);
                auto client = source.createStoreClient();
                ASSERT_NE(client, nullptr);
                EXPECT_TRUE(readsAsEncoded(*client, image, 3, false));
            }
        }
    }
}

TEST(WX3FileSimplePlaneSource, LockedImageIsDeciphered) {
    ScopedEnvironment variable("PX_WX3_MEMORY_MODEL", nullptr);
    testenc::EncodeOptions options = optionsOf(kOrderingPipe, kLayoutDataFirst);
    const testenc::EncodedImage plain = encoded(1, options);
    options.lock = testenc::LockRecipe{
        1, 0, 0, {}, {testenc::LockKey{1, testenc::seededBytes(3, 24), "pw"}}, false};
    // Same options plus a lock recipe with a single key; the source image is unchanged.
    const testenc::EncodedImage locked = encoded(1, options);
    OpenedImage opened(containerOf(locked), false);
    WX3FileSimplePlaneSource source(*opened.image, kWX3MemoryModelPartial);
    ASSERT_EQ(source.open(), Status::Ok);
    ASSERT_NE(source.security(), nullptr);
    PXLock* lock = source.security()->lock();
    ASSERT_NE(lock, nullptr);
    // The registry offers a key provider built from the SHA-1 of "pw", the string given in the
    // lock key, and it is bound to the lock before the client is created.
    auto scope = std::make_shared<KeyProviderRegistryImp>();
    ASSERT_EQ(scope->registerProvider(PXSharedRef<KeyProvider>(
                  new fixtures::CountingKeyProvider(1, testenc::sha1Of("pw")))),
              0);
    lock->bindScope(scope);
    auto client = source.createStoreClient();
    ASSERT_NE(client, nullptr);
    // The client uses the source's own lock object.
    EXPECT_EQ(client->lock(), lock);
    // With false as the last argument, the client's records match the locked encoding and not the
    // plain one; with true, they match the plain one.
    EXPECT_FALSE(readsAsEncoded(*client, plain, 1, false));
    EXPECT_TRUE(readsAsEncoded(*client, locked, 1, false));
    EXPECT_TRUE(readsAsEncoded(*client, plain, 1, true));
}

// The plane source opens and closes the container's stream only through the container's counted
// open and close: a stream that another user holds open stays open, and one that the container
// keeps open is never closed.
TEST(WX3FileSimplePlaneSource, LeavesTheContainerStreamToItsOtherUsers) {
    ScopedEnvironment variable("PX_WX3_MEMORY_MODEL", nullptr);
    const testenc::EncodedImage image = encoded(1, optionsOf(kOrderingPipe, kLayoutDataFirst));
    {
        // The container does not keep its stream open, so the stream is closed after OpenedImage.
        OpenedImage opened(containerOf(image), false);
        ASSERT_FALSE(opened.stream->isOpened());
        // Another user holds the stream open through the container's counted open.
        ASSERT_EQ(opened.container->openStream(), Status::Ok);
        WX3FileSimplePlaneSource source(*opened.image, kWX3MemoryModelDefault);
        ASSERT_EQ(source.open(), Status::Ok);
        EXPECT_TRUE(opened.stream->isOpened());
        // A single closeStream closes the stream, so the source's open left no open count behind.
        ASSERT_EQ(opened.container->closeStream(), Status::Ok);
        EXPECT_FALSE(opened.stream->isOpened());
        WX3FileSimplePlaneSource again(*opened.image, kWX3MemoryModelDefault);
        ASSERT_EQ(again.open(), Status::Ok);
        // A source opened while the stream is closed leaves it closed.
        EXPECT_FALSE(opened.stream->isOpened());
    }
    {
        // With keepOpen, the stream stays open from the container's open onwards, through the
        // source's open and the client's reads.
        OpenedImage opened(containerOf(image), true);
        ASSERT_TRUE(opened.stream->isOpened());
        WX3FileSimplePlaneSource source(*opened.image, kWX3MemoryModelDefault);
        ASSERT_EQ(source.open(), Status::Ok);
        EXPECT_TRUE(opened.stream->isOpened());
        auto client = source.createStoreClient();
        ASSERT_NE(client, nullptr);
        EXPECT_TRUE(readsAsEncoded(*client, image, 1, false));
        EXPECT_TRUE(opened.stream->isOpened());
    }
}

// A container of the file at `path` opened on its own, as far as a plane source of image 1.
struct FileImage {
    // Declared first so it outlives planes, image and container, which refer to it and are
    // destroyed in reverse order.
    PXIOFileStream stream;
    std::unique_ptr<WX3FileSimpleContainer> container;
    std::unique_ptr<WX3FileSimpleImageSource> image;
    std::unique_ptr<WX3FileSimplePlaneSource> planes;

    // Each member opens on top of the one before it; a failure is reported, but construction goes
    // on.
    explicit FileImage(const std::string& path) {
        EXPECT_EQ(stream.setUpFromAnsiPath(path.c_str(), "rb"), Status::Ok);
        container = std::make_unique<WX3FileSimpleContainer>(stream, false);
        EXPECT_EQ(container->open(), Status::Ok);
        image = std::make_unique<WX3FileSimpleImageSource>(*container, 1);
        EXPECT_EQ(image->open(), Status::Ok);
        planes = std::make_unique<WX3FileSimplePlaneSource>(*image, kWX3MemoryModelDefault);
        EXPECT_EQ(planes->open(), Status::Ok);
    }
};

// Containers of one file opened apart share its planeset's store, index and decoded subblocks
// alike, as the plane sources of one container do. A file replaced on disk is another file, even
// while containers of the one it replaced are open, and bytes that are no file share nothing.
TEST(WX3FileSimplePlaneSource, ContainersOfOneFileShareItsStore) {
    ScopedEnvironment variable("PX_WX3_MEMORY_MODEL", nullptr);
    const testenc::EncodeOptions options = optionsOf(kOrderingPipe, kLayoutDataFirst);
    const testenc::EncodedImage image = encoded(1, options);
    fixtures::TempDir dir;
    // The two FileImage objects below open the same path separately, yet they must get the same
    // store.
    const std::string path = dir.writeFile("image.wx4", containerOf(image));
    FileImage first(path);
    FileImage second(path);
    ASSERT_NE(first.planes->planeStore(), nullptr);
    EXPECT_EQ(second.planes->planeStore(), first.planes->planeStore());

    const testenc::EncodedImage other =
        testenc::encodeImage(testenc::generatedImage(45, 37, 1, 8, 0, 255), options);
    const std::string replacement = dir.writeFile("other.wx4", containerOf(other));
    // rename puts a new file under the old path while first and second are still open.
    ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);
    FileImage replaced(path);
    // The replacement gets its own store, and its client reads the other image.
    EXPECT_NE(replaced.planes->planeStore(), first.planes->planeStore());
    auto client = replaced.planes->createStoreClient();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(readsAsEncoded(*client, other, 1, false));

    // The same bytes held in memory, with no file behind them, get a store of their own.
    OpenedImage bytes(containerOf(image), false);
    WX3FileSimplePlaneSource unfiled(*bytes.image, kWX3MemoryModelDefault);
    ASSERT_EQ(unfiled.open(), Status::Ok);
    EXPECT_NE(unfiled.planeStore(), first.planes->planeStore());
}

// Containers of the two images, of one length: each ends in an unknown packet that pads it.
std::pair<testenc::Bytes, testenc::Bytes> ofOneLength(testenc::Bytes a, testenc::Bytes b) {
    // Both are padded to 16 bytes past the longer one, which leaves room for the 10-byte header
    // that the payload size assumes. For example, sizes 900 and 910 give 926: a gets a header for
    // 926 - 900 - 10 = 16 payload bytes and b one for 6, and both are filled with 0x5A up to 926.
    const std::size_t length = std::max(a.size(), b.size()) + 16;
    for (testenc::Bytes* bytes : {&a, &b}) {
        const std::size_t payload = length - bytes->size() - 10;
        const testenc::Bytes header = testenc::encodeHeader({}, payload);
        bytes->insert(bytes->end(), header.begin(), header.end());
        bytes->resize(length, 0x5A);
    }
    return {std::move(a), std::move(b)};
}

// A file rewritten in place, by a copy that keeps the times (cp -p, rsync -t --inplace) with
// another image of the same length, is another file to a container opened after it: its index
// and subblocks are not the old file's.
TEST(WX3FileSimplePlaneSource, AFileRewrittenInPlaceWithItsTimeKeptIsAnotherFile) {
    ScopedEnvironment variable("PX_WX3_MEMORY_MODEL", nullptr);
    const testenc::EncodeOptions options = optionsOf(kOrderingPipe, kLayoutDataFirst);
    const testenc::EncodedImage image = encoded(1, options);
    const testenc::EncodedImage other =
        testenc::encodeImage(testenc::generatedImage(45, 37, 1, 8, 0, 255), options);
    const auto [before, after] = ofOneLength(containerOf(image), containerOf(other));
    ASSERT_NE(before, after);
    fixtures::TempDir dir;
    const std::string path = dir.writeFile("image.wx4", before);
    // The times of the first write, to be restored after the rewrite.
    struct stat written {};
    ASSERT_EQ(::stat(path.c_str(), &written), 0);
    FileImage first(path);
    ASSERT_NE(first.planes->planeStore(), nullptr);

    {
        // Opening with in | out does not truncate, so the same inode is written over in place and
        // the size stays equal.
        std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(after.data()), std::streamsize(after.size()));
        ASSERT_TRUE(out.good());
    }
    // The times set back as the copy sets them; the change time moves on with that, unless the
    // clock has not yet ticked since the first write.
    const timespec times[2] = {written.st_atim, written.st_mtim};
    struct stat rewritten {};
    do {
        // Setting the times is repeated until the change time differs from the first write's,
        // since the rewrite and utimensat can fall in the same clock tick.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_EQ(::stat(path.c_str(), &rewritten), 0);
    } while (rewritten.st_ctim.tv_sec == written.st_ctim.tv_sec &&
             rewritten.st_ctim.tv_nsec == written.st_ctim.tv_nsec);
    // Inode, size and modification time all match the first write, so none of them tells the two
    // contents apart; only the change time differs, thanks to the loop above.
    ASSERT_EQ(rewritten.st_ino, written.st_ino);
    ASSERT_EQ(rewritten.st_size, written.st_size);
    ASSERT_EQ(rewritten.st_mtim.tv_nsec, written.st_mtim.tv_nsec);

    FileImage replaced(path);
    // first is still open with the old store, yet the new container must not share it.
    EXPECT_NE(replaced.planes->planeStore(), first.planes->planeStore());
    auto client = replaced.planes->createStoreClient();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(readsAsEncoded(*client, other, 1, false));
}

} // namespace
} // namespace Parvix
