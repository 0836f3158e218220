// Protected content as it lies on disk: the first 16 bytes are the key (the
// decryptor reads only what is given), the rest is the ciphertext with its
// length word.
#include <QByteArray>
#include <cstdlib>

#include "files/xxtea.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::size_t keySize = size < 16 ? size : 16;
    const QByteArray key(reinterpret_cast<const char *>(data), static_cast<int>(keySize));
    const QByteArray cipher(reinterpret_cast<const char *>(data + keySize), static_cast<int>(size - keySize));
    QByteArray plain;
    if (numbra::files::xxtea::decrypt(cipher, key, &plain)) {
        // The length word can only ever shorten what was decrypted.
        if (plain.size() > cipher.size()) std::abort();
    }
    return 0;
}
