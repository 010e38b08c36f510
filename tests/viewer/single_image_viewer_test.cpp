/*
 * Checks the single-image viewer from outside: a Rig builds a 4000 x 3000 synthetic image with six
 * levels, binds a 200 x 100 recording control and sets the image, while an observer records stage
 * changes and tile loads. The tests cover fitting and the magnification cap, which pyramid level a
 * paint reads, which finished tile loads ask for a redraw, and clearing the pipeline with a null
 * image. They also cover refusing sample types the display cannot stretch, whichever order sets
 * the control and the image. Each Rig is built fresh, so no state carries over between cases.
 */
#include "filters/resample/PXIResampler.h"
#include "support/fixtures/RecordingControl.h"
#include "support/fixtures/SyntheticStage.h"
#include "viewer/cache/PXIPixelCacheFilter.h"
#include "viewer/view/PXISingleImageStageViewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Parvix {
namespace {

using fixtures::RecordingControl;
using fixtures::SyntheticStage;

// Listens only to stage changes and tile loads. It keeps every stage source in order, so a test
// can compare the whole history rather than just the last one, and it counts tiles whatever status
// they finished with.
struct StageObserver final : PXIViewer::Observer {
    StageObserver() : Observer(kStageChanged | kTileLoaded) {}
    void onStageChanged(const void* source) override { stages.push_back(source); }
    void onTileLoaded(PXIImageStage*, const PXISceneRect&, int) override { ++tiles; }
    std::vector<const void*> stages;
    int tiles = 0;
};

// A viewer whose pool has no workers: the cache queues its loads and nothing runs them, so every
// read answers at once from what the cache holds.
struct Rig {
    Rig() : control({200, 100}) {
        SyntheticStage::Options options;
        options.width = 4000;
        options.height = 3000;
        options.levels = 6;
        source = SyntheticStage::create(options);
        EXPECT_EQ(viewer.initialize(0, nullptr, PXIResampler::kNearestNeighbor, false), Status::Ok);
        EXPECT_EQ(viewer.setControl(&control), Status::Ok);
        // The observer is added before the image is set, so the first stage change is recorded;
        // the first test expects exactly that one entry.
        viewer.addObserver(&observer);
        EXPECT_EQ(viewer.setImageStage(source.get(), nullptr), Status::Ok);
    }
    // Members are destroyed in reverse order, so the observer goes before the viewer; taking it
    // off the list first leaves the viewer no pointer to a dead observer.
    ~Rig() { viewer.removeObserver(&observer); }
    StageRef<SyntheticStage> source;
    RecordingControl control;
    PXISingleImageStageViewer viewer;
    StageObserver observer;
};

TEST(SingleImageViewer, ShowsTheImageFittedAndNeverMagnifiedMoreThanTwice) {
    Rig rig;
    EXPECT_TRUE(rig.viewer.hasImage());
    EXPECT_EQ(rig.observer.stages, std::vector<const void*>{rig.source.get()});
    EXPECT_EQ(rig.viewer.imageWidth(), 4000u);
    EXPECT_EQ(rig.viewer.maxMagnification(), 2.0);
    // Fitting 4000 x 3000 into 200 x 100 allows at most min(0.05, 0.0333); the largest power of
    // two below that is 1/32.
    EXPECT_EQ(rig.viewer.magnification(), 1.0 / 32);
    // Asking for 16 is clamped to the maximum of 2.
    rig.viewer.setView({0.5, 0.5}, 16.0);
    EXPECT_EQ(rig.viewer.magnification(), 2.0);
    // Setting the same image again is accepted but notifies no one.
    EXPECT_EQ(rig.viewer.setImageStage(rig.source.get(), nullptr), Status::Ok);
    EXPECT_EQ(rig.observer.stages.size(), 1u);
}

TEST(SingleImageViewer, ReadsThePowerOfTwoLevelThatServesTheView) {
    // A level is kept until the view shrinks below two thirds of it.
    const struct {
        double view;
        double level;
    } cases[] = {{0.75, 0}, {0.6, 1}, {0.5, 1}, {0.3, 2}};
    for (const auto& c : cases) {
        Rig rig;
        rig.viewer.setView({0.5, 0.5}, c.view);
        ASSERT_EQ(rig.control.paint(), Status::Ok) << c.view;
        PXIPixelCacheFilter* cache = rig.viewer.pixelCacheFilter();
        EXPECT_FALSE(cache->tilesAt(c.level).empty()) << c.view;
        for (double other : {0.0, 1.0, 2.0}) {
            if (other != c.level) {
                EXPECT_TRUE(cache->tilesAt(other).empty()) << c.view << " " << other;
            }
        }
    }
}

TEST(SingleImageViewer, OnlyTilesThatHelpTheViewAskForARepaint) {
    Rig rig;
    rig.viewer.setView({0.5, 0.5}, 0.25);
    // This clears the changed flag, so any later change must come from a tile load.
    rig.control.markContentDrawn();
    PXIImageStage* stage = rig.viewer.pixelCacheFilter()->previousStage();
    // At view 0.25, a tile at 0.0625 is four times coarser, so finishing it changes nothing. Next,
    // a tile at 0.25 that finishes with a failing status changes nothing. Only the successful one
    // at 0.25 marks the content and queues one redraw. The observer still counts all three, and
    // each start matched by a finish leaves no load running.
    rig.viewer.tileLoadStarted(nullptr, stage, PXISceneRect(0, 0, 256, 256, 0.0625));
    rig.viewer.tileLoadFinished(nullptr, stage, PXISceneRect(0, 0, 256, 256, 0.0625), Status::Ok);
    EXPECT_FALSE(rig.control.contentChanged());
    EXPECT_EQ(rig.control.redrawsQueued(), 0u);
    rig.viewer.tileLoadStarted(nullptr, stage, PXISceneRect(0, 0, 256, 256, 0.25));
    rig.viewer.tileLoadFinished(nullptr, stage, PXISceneRect(0, 0, 256, 256, 0.25), 5);
    EXPECT_FALSE(rig.control.contentChanged());
    rig.viewer.tileLoadStarted(nullptr, stage, PXISceneRect(0, 0, 256, 256, 0.25));
    rig.viewer.tileLoadFinished(nullptr, stage, PXISceneRect(0, 0, 256, 256, 0.25), Status::Ok);
    EXPECT_TRUE(rig.control.contentChanged());
    EXPECT_EQ(rig.control.redrawsQueued(), 1u);
    EXPECT_EQ(rig.observer.tiles, 3);
    EXPECT_EQ(rig.viewer.loadsRunning(), 0);
}

TEST(SingleImageViewer, ANullImageClearsThePipelineAndReleasesTheImage) {
    int destroyed = 0;
    Rig rig;
    // The destroyed counter sees only this second image, whose last outside reference is dropped
    // before the null image is set.
    rig.source = SyntheticStage::create({}, &destroyed);
    ASSERT_EQ(rig.viewer.setImageStage(rig.source.get(), nullptr), Status::Ok);
    rig.source.reset();
    ASSERT_EQ(rig.viewer.setImageStage(nullptr, nullptr), Status::Ok);
    EXPECT_FALSE(rig.viewer.hasImage());
    EXPECT_EQ(rig.viewer.pixelCacheFilter(), nullptr);
    EXPECT_EQ(rig.viewer.outputStage(), nullptr);
    EXPECT_EQ(rig.observer.stages.back(), nullptr);
    // The viewer held the last reference, so clearing it destroys the image exactly once.
    EXPECT_EQ(destroyed, 1);
    // Nothing is read without an image.
    EXPECT_EQ(rig.control.paint(), Status::Ok);
}

// The display stretches 8- and 16-bit integers and 32-bit floats to bytes. An image of another
// sample type leaves the viewer without an image, whichever road builds its chain (the image set
// on a viewer with a control, or a control set on a viewer with the image): never one without an
// output stage, which every paint and read would meet. Nothing keeps the refused image.
TEST(SingleImageViewer, AnImageTheDisplayCannotTakeLeavesNoImage) {
    const struct {
        PXSampleType type;
        int status;
    } cases[] = {
        {PXSampleTypeUInt8, Status::Ok},
        {PXSampleTypeSInt8, Status::Ok},
        {PXSampleTypeUInt16, Status::Ok},
        {PXSampleTypeSInt16, Status::Ok},
        {PXSampleTypeFloat32, Status::Ok},
        {PXSampleTypeUInt32, Status::FilterUnsupportedSampleType},
        {PXSampleTypeSInt32, Status::FilterUnsupportedSampleType},
        {PXSampleTypeFloat64, Status::FilterUnsupportedSampleType},
    };
    for (const auto& c : cases) {
        for (const bool controlFirst : {true, false}) {
            SCOPED_TRACE("sample type " + std::to_string(c.type) +
                         (controlFirst ? ", image set on a viewer with a control"
                                       : ", control set on a viewer with the image"));
            // Counted beyond the rig, whose viewer lets the image go last.
            int destroyed = 0;
            Rig rig;
            SyntheticStage::Options options;
            options.type = c.type;
            StageRef<SyntheticStage> image = SyntheticStage::create(options, &destroyed);
            if (controlFirst) {
                EXPECT_EQ(rig.viewer.setImageStage(image.get(), nullptr), c.status);
            } else {
                // With no control bound, setting the image builds no display chain and succeeds;
                // the sample-type check is only reached when the control is bound again, so that
                // call carries the status.
                ASSERT_EQ(rig.viewer.setControl(nullptr), Status::Ok);
                ASSERT_EQ(rig.viewer.setImageStage(image.get(), nullptr), Status::Ok);
                EXPECT_EQ(rig.viewer.setControl(&rig.control), c.status);
            }
            const bool shown = c.status == Status::Ok;
            EXPECT_EQ(rig.viewer.hasImage(), shown);
            EXPECT_EQ(rig.viewer.outputStage() != nullptr, shown);
            EXPECT_EQ(rig.viewer.pixelProps() != nullptr, shown);
            // Only the image-first order sends a stage change for the tested image; in the other
            // order, the last notification is not checked.
            if (controlFirst) {
                EXPECT_EQ(rig.observer.stages.back(), shown ? image.get() : nullptr);
            }
            EXPECT_EQ(rig.control.paint(), Status::Ok);
            // Once the test's reference is dropped, a shown image survives because the viewer
            // still holds it, while a refused one is destroyed.
            image.reset();
            EXPECT_EQ(destroyed, shown ? 0 : 1);
        }
    }
}

} // namespace
} // namespace Parvix
