// System V shared memory stays after its creator dies. The toolkit derives the
// segment's IPC key from a file path with ftok(path, 'Q'); the attach count of
// that segment tells whether anyone besides us still holds it.
#include "platform/singleinstance.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace numbra::platform {

bool isSharedMemoryOrphaned(const std::string &nativeKey) {
    key_t key = ftok(nativeKey.c_str(), 'Q');
    if (key == -1) return false;
    int id = shmget(key, 0, 0400);
    if (id == -1) return false;
    shmid_ds info{};
    if (shmctl(id, IPC_STAT, &info) != 0) return false;
    return info.shm_nattch <= 1;
}

}  // namespace numbra::platform
