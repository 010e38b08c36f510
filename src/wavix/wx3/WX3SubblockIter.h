#pragma once

#include "wavix/wx3/WX3Ordering.h"
#include "wavix/wx3/WX3PlaneDesc.h"

#include <cstdint>
#include <memory>

namespace Parvix {

class WX3ImageInfo;

// Walks an image's subblocks in one ordering. Past the end every field of the position is unset.
class WX3SubblockIter {
public:
    virtual ~WX3SubblockIter() = default;
    [[nodiscard]] virtual bool init(const WX3ImageInfo& info) = 0;
    virtual void start() = 0;
    // The new subblock index, or -1 at the end.
    virtual std::int64_t advance(std::uint64_t n) = 0;

    // Band and plane belong to the descriptor walk above the subblock walk.
    WX3PlaneDesc current;

protected:
    void end() { current = WX3PlaneDesc{}; }
};

// Subbands one after another, each in raster order of its subblocks.
class SBCPSubblockIter final : public WX3SubblockIter {
public:
    bool init(const WX3ImageInfo& info) override;
    void start() override;
    std::int64_t advance(std::uint64_t n) override;

private:
    // Rests on subblock 0 of the first subband from `subband` on that has subblocks. Images
    // below 2^L pixels in a direction have subbands without any; the walk steps over them
    // instead of resting on a subblock that does not exist.
    void enterSubbandFrom(std::size_t subband);

    const WX3ImageInfo* m_info = nullptr;
};

// The pipe order, position by position.
class PipeSubblockIter final : public WX3SubblockIter {
public:
    bool init(const WX3ImageInfo& info) override;
    void start() override;
    std::int64_t advance(std::uint64_t n) override;

private:
    void settle();

    const WX3ImageInfo* m_info = nullptr;
    std::unique_ptr<OrderingPipe> m_pipe;
    std::uint64_t m_position = 0;
};

// Ordering kinds of the planeset payload.
inline constexpr std::uint8_t kOrderingPipe = 1;
inline constexpr std::uint8_t kOrderingSubband = 5;

// None for an unknown kind.
std::unique_ptr<WX3SubblockIter> createSubblockIter(std::uint8_t kind);

// Walks the plane descriptor sequence: subblocks in the ordering, bands, planes 0 to 31.
class WX3PlaneDescIter {
public:
    // False for an unknown ordering kind or exhausted memory.
    [[nodiscard]] bool init(const WX3ImageInfo& info, std::uint8_t orderingKind);
    void start();
    void next();
    void advance(std::uint64_t n);
    bool isDone() const;
    const WX3PlaneDesc& current() const { return m_subblocks->current; }

private:
    std::unique_ptr<WX3SubblockIter> m_subblocks;
    std::uint16_t m_bands = 0;
};

} // namespace Parvix
