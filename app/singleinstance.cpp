#include "app/singleinstance.h"

#include "platform/singleinstance.h"

namespace numbra {

SingleInstance::SingleInstance()
    : m_semaphore(QStringLiteral("ld_single_app_key"), 1, QSystemSemaphore::Open),
      m_memory(QStringLiteral("SingleApp")) {}

bool SingleInstance::tryBecomeFirst() {
    m_semaphore.acquire();
    bool first = true;
    if (m_memory.attach(QSharedMemory::ReadWrite)) {
        first = false;
        // A segment left behind by a host that died is not a running instance.
        if (platform::isSharedMemoryOrphaned(m_memory.nativeKey().toStdString())) {
            m_memory.detach();
            first = true;
        }
    }
    if (first) m_memory.create(1, QSharedMemory::ReadWrite);
    m_semaphore.release();
    return first;
}

}  // namespace numbra
