#include "platform/jp2kit/JpipCacheSource.h"

#include "platform/jp2kit/JpipCodestream.h"

#include <algorithm>
#include <cstring>

namespace Parvix::jp2kit {
namespace {

// Bytes in memory that no one changes, read at a position of this source's own.
class FrozenSource : public CompressedSource {
public:
    explicit FrozenSource(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
        : m_bytes(std::move(bytes)) {}
    int capabilities() const override { return kSequential | kSeekable; }
    int read(std::uint8_t* buffer, int count) override {
        const std::int64_t left = std::int64_t(m_bytes->size()) - m_position;
        const int n = int(std::clamp<std::int64_t>(left, 0, std::max(count, 0)));
        if (n > 0)
            std::memcpy(buffer, m_bytes->data() + m_position, std::size_t(n));
        m_position += n;
        return n;
    }
    bool seek(std::int64_t offset) override {
        if (offset < 0)
            return false;
        m_position = offset;
        return true;
    }
    std::int64_t getPos() override { return m_position; }
    bool close() override { return true; }
    std::int64_t size() override { return std::int64_t(m_bytes->size()); }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> m_bytes;
    std::int64_t m_position = 0;
};

std::shared_ptr<CompressedSource> frozenView(const JpipDataBinCache& cache) {
    const JpipBinSnapshot bins = cache.snapshot();
    return std::make_shared<FrozenSource>(std::make_shared<const std::vector<std::uint8_t>>(
        rebuildFamilyFile(bins, rebuildCodestream(bins))));
}

} // namespace

JpipCacheSource::JpipCacheSource(const JpipDataBinCache& cache)
    : m_cache(cache), m_current(std::make_shared<FrozenSource>(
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
