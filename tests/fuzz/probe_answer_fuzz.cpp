// The probe endpoint's JSON answer.
#include <QByteArray>
#include <cstdlib>

#include "diagnostics/postdetection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const auto answer = numbra::diagnostics::parseProbeAnswer(body);
    // Only reported answers are checked: their code must be 0 or 1, while unreported answers may
    // carry any code.
    if (answer.reported && answer.code != 0 && answer.code != 1) std::abort();
    return 0;
}
