#pragma once

#include "core/IntRect.h"
#include "wavix/decode/WX3DecoderTool.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Parvix {

class PXIOStreamInf;
class WX3ClientPlaneStore;
class WX3MessageReader;
class WX3RequestBodyWriter;
class WX3NetSimplePlaneSource;
struct WX3Coverage;

// What a streamed image's requests are built with. The streamed reader copies it under its own
// mutex and builds a request from the copy, so a window thread may change the values while a
// download runs.
struct WX3NetRequestSettings {
    float firstBandWeight = 2.0f;
    // Negative: a fourth ink or key band ranks after every other band.
    float fourthBandWeight = -1.0f;
    float levelWeightBase = 2.0f;
    float distortionBlend = 0.0f;
    std::uint64_t targetSize = 0; // 0: none
    std::int32_t maxRequestSize = -1;
};

// The decoder tool of a streamed WX3 or WX4 image: it decodes out of the image's client plane
// store, builds the MSE and data requests of a scene, takes the server's replies into the store
// and loads local copies. Requests and replies of one tool never overlap (one download at a time
// per image); a decode may run beside them, the store serialising both.
class WX3NetSimpleDecoderTool : public WX3DecoderTool {
public:
    // Null when memory runs out.
    static std::unique_ptr<WX3NetSimpleDecoderTool> create();

    // Keeps the source (opened; not owned; it must outlive the tool) and attaches it with a
    // client of its store: 2012 when no client can be made, else the attachment's status.
    [[nodiscard]] int init(WX3NetSimplePlaneSource& source);

    bool setFirstBandWeight(float value);
    bool setFourthBandWeight(float value);
    bool setLevelWeightBase(float value);
    bool setDistortionBlend(float value);
    [[nodiscard]] virtual int setTargetSize(std::uint64_t size);
    virtual std::uint64_t targetSize() const;
    [[nodiscard]] virtual int setMaxRequestSize(std::int32_t size);
    virtual std::int32_t maxRequestSize() const;
    const WX3NetRequestSettings& settings() const { return m_settings; }

    // Each writes a message stream into `out` holding at most one request for the scene (a
    // rectangle at the level, crop- and shift-relative; a negative level magnifies and is asked
    // for at level 0). requested tells whether the stream holds one.
    [[nodiscard]] int buildMSERequest(const IntRect& rect, std::int8_t level,
                                      const WX3NetRequestSettings& settings, PXIOStreamInf& out,
                                      bool& requested);
    // The data the scene lacks: all of it without a target size, or, once the server cut a
    // reply short, about as much as that reply brought; with a target size, the planes the
    // optimizer chooses within that many bytes for the scene's region.
    [[nodiscard]] int buildDataRequest(const IntRect& rect, std::int8_t level,
                                       const WX3NetRequestSettings& settings, PXIOStreamInf& out,
                                       bool& requested);
    // Takes the replies to the request stream's requests into the store, pair by pair; a reply
    // stream with fewer replies ends after the last pair, but one with no reply at all is 2001.
    // stored: the store's update count rose.
    // 2018 for the server's error message, 2009 for a reply of another type or id, 2 for a
    // request that is neither an MSE nor a data request. A reply holding more than its request
    // can bring, records that do not account for every byte, that contradict what the store
    // holds, or that bring nothing new of what was asked, is 2001 and stores nothing.
    [[nodiscard]] int readReply(PXIOStreamInf& request, PXIOStreamInf& reply, bool& stored);
    [[nodiscard]] int coverage(const IntRect& rect, std::int8_t level, WX3Coverage& out);

    // Writes what the store holds as a WX3 container file (see the free saveLocalCopy).
    [[nodiscard]] int saveLocalCopy(PXIOStreamInf& out);
    // Status::WX3LocalCopyMismatch for another image's copy, which leaves the store unchanged.
    [[nodiscard]] int loadLocalCopy(PXIOStreamInf& in);

private:
    WX3NetSimpleDecoderTool() = default;

    // The scene at level 0 when its level magnifies.
    [[nodiscard]] int sceneAtLevel(const IntRect& rect, std::int8_t level, IntRect& out,
                                   int& outLevel) const;
    // The data runs of a request: the lossless choice, or the optimizer's within the target.
    [[nodiscard]] int chooseRuns(const IntRect& scene, int level,
                                 const WX3NetRequestSettings& settings, WX3RequestBodyWriter& body);
    template <class Runs>
    [[nodiscard]] int buildRequest(std::uint8_t type, std::int32_t maxRequestSize,
                                   PXIOStreamInf& out, bool& requested, Runs&& runs);
    [[nodiscard]] int takePair(std::uint8_t type, WX3MessageReader& requests,
                               WX3MessageReader& replies, bool& stored);
    WX3ClientPlaneStore* store() const;

    WX3NetSimplePlaneSource* m_source = nullptr;
    WX3NetRequestSettings m_settings;
    // The data bytes of the last reply that the server cut short of what it was asked for (0:
    // none yet), which bound the data requests made without a target size. Written by the
    // download that took the reply, read by the next one's request, on whichever worker runs
    // it.
    std::atomic<std::uint64_t> m_boundedReply{0};
};

} // namespace Parvix
