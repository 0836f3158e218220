#pragma once
// Lets one host run at a time: a shared-memory segment marks the running
// instance, and a system semaphore serialises the test across processes.
#include <QSharedMemory>
#include <QSystemSemaphore>

namespace numbra::host {

class SingleInstance {
public:
    SingleInstance();

    /// True when this process is the first instance. The first instance keeps
    /// the segment until this object is destroyed.
    bool tryBecomeFirst();

private:
    // Attaches to the segment when a living instance holds it; a dead
    // instance's segment is released instead.
    bool attachToLiveSegment();

    // Declared in this order so that the segment is released before the
    // semaphore handle goes away.
    QSystemSemaphore m_semaphore;
    QSharedMemory m_memory;
};

}  // namespace numbra::host
