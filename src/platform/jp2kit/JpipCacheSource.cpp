#include "platform/jp2kit/JpipCacheSource.h"

#include "platform/jp2kit/BytesSource.h"
#include "platform/jp2kit/JpipCodestream.h"
#include "platform/jp2kit/JpipFamilyFile.h"

namespace Parvix::jp2kit {
namespace {

std::shared_ptr<CompressedSource> frozenView(const JpipDataBinCache& cache) {
    const JpipBinSnapshot bins = cache.snapshot();
    return std::make_shared<BytesSource>(std::make_shared<const std::vector<std::uint8_t>>(
        rebuildFamilyFile(bins, rebuildCodestream(bins))));
}

} // namespace

JpipCacheSource::JpipCacheSource(const JpipDataBinCache& cache)
    : m_cache(cache), m_current(std::make_shared<BytesSource>(
                          std::make_shared<const std::vector<std::uint8_t>>())) {}

void JpipCacheSource::refresh() {
    std::shared_ptr<CompressedSource> view = frozenView(m_cache);
    const std::lock_guard lock(m_mutex);
    (void)view->seek(m_current->getPos());
    m_current = std::move(view);
}

int JpipCacheSource::read(std::uint8_t* buffer, int count) {
    const std::lock_guard lock(m_mutex);
    return m_current->read(buffer, count);
}

bool JpipCacheSource::seek(std::int64_t offset) {
    const std::lock_guard lock(m_mutex);
    return m_current->seek(offset);
}

std::int64_t JpipCacheSource::getPos() {
    const std::lock_guard lock(m_mutex);
    return m_current->getPos();
}

std::int64_t JpipCacheSource::size() {
    // Unknown: the codestream box runs to the end of whatever a later snapshot holds, so its
    // length must not be fixed by the view of the moment it was opened.
    return -1;
}

std::shared_ptr<CompressedSource> JpipCacheSource::snapshot() {
    return frozenView(m_cache);
}

} // namespace Parvix::jp2kit
