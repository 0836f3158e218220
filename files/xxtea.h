#pragma once
// XXTEA (Corrected Block TEA) decryption of protected content files. The
// plaintext carries its own length in the last 32-bit word.
#include <QByteArray>

namespace numbra::files::xxtea {

/// The 16-byte key made from arbitrary key bytes: zero-padded or cut.
QByteArray fitKey(const QByteArray &key);

/// Decrypts data (packed little-endian into 32-bit words, the last one padded
/// with zeros) with the key. Returns false and leaves plaintext empty when the
/// decrypted length word is out of range, or when there are fewer than two
/// words to decrypt.
bool decrypt(const QByteArray &data, const QByteArray &key, QByteArray *plaintext);

}  // namespace numbra::files::xxtea
