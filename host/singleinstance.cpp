#include "host/singleinstance.h"

#include "platform/singleinstance.h"

namespace numbra::host {

SingleInstance::SingleInstance()
    : m_semaphore(QStringLiteral("ld_single_app_key"), 1, QSystemSemaphore::Open),
      m_memory(QStringLiteral("SingleApp")) {}

bool SingleInstance::tryBecomeFirst() {
    m_semaphore.acquire();
    bool first = !attachToLiveSegment();
    if (first && !m_memory.create(1, QSharedMemory::ReadWrite) &&
        m_memory.error() == QSharedMemory::AlreadyExists) {
        // The key names a segment that appeared between our attach and create,
        // or one a dead process left under the same system key: look again.
        first = !attachToLiveSegment();
        if (first) m_memory.create(1, QSharedMemory::ReadWrite);
    }
    m_semaphore.release();
    return first;
}

bool SingleInstance::attachToLiveSegment() {
    if (!m_memory.attach(QSharedMemory::ReadWrite)) return false;
    // A segment left behind by a host that died is not a running instance;
    // letting go of it as its last user removes it.
    if (platform::isSharedMemoryOrphaned(m_memory.nativeKey().toStdString())) {
        m_memory.detach();
        return false;
    }
    return true;
}

}  // namespace numbra::host
