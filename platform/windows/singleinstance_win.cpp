// Windows frees a named shared-memory section when its last handle closes,
// including at process death, so an attachable section always has a live owner.
#include "platform/singleinstance.h"

namespace numbra::platform {

bool isSharedMemoryOrphaned(const std::string &) { return false; }

}  // namespace numbra::platform
