#include "wavix/wx2/WX2Decoder.h"

#include "core/PXNoMemory.h"
#include "core/PXStatus.h"
#include "wavix/wx2/WX2DBInfo.h"
#include "wavix/wx2/WX2Limits_internal.h"
#include "wavix/wx2/WX2OutputConversion.h"

#include <algorithm>

namespace Parvix {

namespace {

using wx2::DeepestMagnification;
using wx2::MaxExtent;
using wx2::MaxStripSamples;

// What the plane pool keeps between strips: the planes of a strip of the widest scenes a viewer
// decodes in one piece, with room to spare.
constexpr std::size_t PlanePoolBytes = std::size_t(256) << 20;

// The engine's exceptions answer their status, exhausted memory 9014, anything else 8114.
template <class Step>
int guarded(Step&& step) {
    try {
        return statusOf(std::forward<Step>(step), Status::WX2NoMemory);
    } catch (...) {
        return Status::WX2DecoderFailed;
    }
}

} // namespace

WX2Decoder::WX2Decoder(WX2DBInfo& db) : m_db(db), m_planes(PlanePoolBytes) {}

WX2Decoder::~WX2Decoder() {
    (void)releaseLock();
}

int WX2Decoder::releaseLock() {
    if (!m_holdsLock) {
        return Status::Ok;
    }
    m_holdsLock = false;
    return m_db.unlockIfShared();
}

void WX2Decoder::dropScene() {
    m_current.reset();
    m_next.reset();
    m_overlap.reset();
    m_resume.clear();
    m_blockPins.clear();
    m_planes.clear();
    m_stripCount = 0;
    m_nextStrip = 0;
}

int WX2Decoder::setScene(const WX2Rect& scene, int level, int stripHeight,
                         PXIInterruptDelegate* interrupt) {
    const int status = guarded([&] {
        dropScene();
        if (int s = releaseLock(); s != Status::Ok) {
            return s;
        }
        // The stage's delegate of this read: the one of an earlier read may be gone.
        m_interrupt = interrupt;
        if (int s = m_db.lockIfShared(); s != Status::Ok) {
            return s;
        }
        m_holdsLock = true;
        m_scene = scene;
        m_level = level;
        m_stripHeight = stripHeight;
        return computeStripGeometry();
    });
    if (status != Status::Ok) {
        (void)releaseLock();
    }
    return status;
}

int WX2Decoder::computeStripGeometry() {
    if (m_level < DeepestMagnification || m_stripHeight < 1) {
        return Status::WX2ExtentOverflow;
    }
    if (m_level > m_db.levels()) {
        return Status::WX2LevelBeyond;
    }
    std::int64_t w = 0;
    std::int64_t h = 0;
    if (m_level >= 0) {
        w = ((m_db.width() - 1) >> m_level) + 1;
        h = ((m_db.height() - 1) >> m_level) + 1;
    } else {
        w = m_db.width() << -m_level;
        h = m_db.height() << -m_level;
    }
    if (w > MaxExtent || h > MaxExtent) {
        return Status::WX2ExtentOverflow;
    }
    m_clipped = {std::max<std::int64_t>(m_scene.x0, 0), std::max<std::int64_t>(m_scene.y0, 0),
                 std::min(m_scene.x1, w - 1), std::min(m_scene.y1, h - 1)};
    const bool empty = m_clipped.x1 < m_clipped.x0 || m_clipped.y1 < m_clipped.y0;
    if (!empty && m_clipped.width() * std::min<std::int64_t>(m_clipped.height(), m_stripHeight) >
                      MaxStripSamples / std::max(m_db.bands(), 1)) {
        return Status::WX2NoMemory;
    }
    m_stripCount = empty ? 0 : (m_clipped.height() + m_stripHeight - 1) / m_stripHeight;
    m_nextStrip = 0;
    return Status::Ok;
}

WX2Rect WX2Decoder::stripRect(std::int64_t i) const {
    if (i < 0 || i >= m_stripCount) {
        return {0, 0, -1, -1};
    }
    const std::int64_t y0 = m_clipped.y0 + i * m_stripHeight;
    return {m_clipped.x0, y0, m_clipped.x1, std::min(y0 + m_stripHeight - 1, m_clipped.y1)};
}

void WX2Decoder::decodeLeaves(WX2Subband& root) {
    for (WX2Subband* leaf = firstLeaf(root); leaf != nullptr; leaf = nextLeaf(*leaf)) {
        decodeLeafCodeBlocks(*leaf, m_db, m_level, m_resume, m_blockPins, m_interrupt);
    }
}

void WX2Decoder::decodeTrees() {
    const WX2Geometry image{m_db.width(), m_db.height(), m_db.levels(), m_db.bands()};
    m_current.reset();
    if (m_next) {
        m_current = std::move(m_next);
        if (m_overlap) {
            // The rows below the overlap are decoded straight into the strip's leaves: a
            // remainder tree of their own would cost a plane per leaf and a copy of every row.
            WX2Subband::continueStrip(
                *m_current, m_overlap.get(),
                [&](WX2Subband& leaf, const WX2Rect& rows, WX2PlaneCoverage& coverage) {
                    decodeLeafRows(leaf, rows, coverage, m_db, m_level, m_resume, m_blockPins,
                                   m_interrupt);
                });
            m_overlap.reset();
        } else {
            decodeLeaves(*m_current);
        }
    } else {
        m_current = buildSubbandTree(image, stripRect(m_nextStrip), m_level, &m_planes);
        decodeLeaves(*m_current);
    }
    if (m_nextStrip + 1 < m_stripCount) {
        m_next = buildSubbandTree(image, stripRect(m_nextStrip + 1), m_level, &m_planes);
        // Taken before the transform consumes the current tree's children.
        m_overlap = WX2Subband::mergeOverlap(*m_current, *m_next);
    }
    m_current->inverseTransformTree(m_interrupt);
    m_current->allocate();
}

int WX2Decoder::decodeStrip(PXIBandBuffer& buffer) {
    if (m_nextStrip >= m_stripCount) {
        ++m_nextStrip;
        return Status::Ok;
    }
    if (int s = m_db.openStream(); s != Status::Ok) {
        return s;
    }
    // A failure inside leaves the stream open: the scene's state is kept for endScene.
    if (int s = guarded([&] {
            decodeTrees();
            return Status::Ok;
        });
        s != Status::Ok) {
        return s;
    }
    const int converted = wx2ConvertOutput(*m_current, m_db.bands(), buffer);
    const int closed = m_db.closeStream();
    if (converted != Status::Ok) {
        return converted;
    }
    if (closed != Status::Ok) {
        return closed;
    }
    ++m_nextStrip;
    return Status::Ok;
}

int WX2Decoder::endScene() {
    return guarded([&] {
        dropScene();
        return releaseLock();
    });
}

} // namespace Parvix
