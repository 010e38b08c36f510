#include "core/PXStatus.h"
#include "core/StageRef.h"
#include "image/stage/PXIImageStageManager.h"
#include "support/fixtures/SyntheticStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace Parvix {
namespace {

using fixtures::SyntheticStage;

PXIImageStage* newStage() {
    return SyntheticStage::create({}).detach();
}

// Makes stage 0 itself and leaves every other index to the base pair stageAt/createStage, whose
// stageAt for index 1 holds the calling thread inside the base createStage until released.
class SplitManager : public PXIImageStageManager {
public:
    SplitManager(std::latch& inside, std::latch& answered)
        : m_inside(inside), m_answered(answered) {}

    int createStage(std::uint32_t index, PXIImageStage*& stage) override {
        if (index != 0)
            return PXIImageStageManager::createStage(index, stage);
        stage = newStage();
        return Status::Ok;
    }
    PXIImageStage* stageAt(std::uint32_t index) override {
        if (index == 1) {
            m_inside.count_down();
            m_answered.wait();
        }
        return PXIImageStageManager::stageAt(index);
    }

private:
    std::latch& m_inside;
    std::latch& m_answered;
};

TEST(StageManagerThreads, OneThreadInsideTheBaseCallDoesNotEmptyAnotherThreadsAnswer) {
    std::latch inside(1), answered(1);
    auto manager = StageRef<SplitManager>::adopt(new SplitManager(inside, answered));
    PXIImageStage* fromWorker = nullptr;
    int workerStatus = Status::Ok;
    std::thread worker([&] { workerStatus = manager->stage(1, fromWorker); });

    inside.wait(); // the worker is now inside the base createStage for index 1
    auto stage = StageRef<PXIImageStage>::adopt(manager->stageAt(0));
    answered.count_down();
    worker.join();

    EXPECT_NE(stage.get(), nullptr);
    EXPECT_EQ(workerStatus, Status::Failure); // the base pair still ends its own recursion
    EXPECT_EQ(fromWorker, nullptr);
}

// The older shape of a manager: it overrides stageAt only and relies on the base createStage.
class StageAtManager : public PXIImageStageManager {
public:
    PXIImageStage* stageAt(std::uint32_t) override { return newStage(); }
};

TEST(StageManagerThreads, TwoThreadsShareOneManager) {
    auto manager = StageRef<StageAtManager>::adopt(new StageAtManager);
    auto bare = StageRef<PXIImageStageManager>::adopt(new PXIImageStageManager);
    std::atomic<int> made{0}, refused{0};
    {
        std::latch start(2);
        auto ask = [&] {
            start.arrive_and_wait();
            for (int i = 0; i < 2000; ++i) {
                PXIImageStage* stage = nullptr;
                if (manager->stage(0, stage) == Status::Ok && stage) {
                    ++made;
                    stage->release();
                }
                if (bare->stage(0, stage) == Status::Failure && !stage)
                    ++refused;
            }
        };
        std::jthread a(ask), b(ask);
    }
    EXPECT_EQ(made.load(), 4000);
    EXPECT_EQ(refused.load(), 4000);
}

} // namespace
} // namespace Parvix
