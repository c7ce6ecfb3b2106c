#pragma once
// Detached Ed25519 signatures (libsodium) of the files on the update server: "NAME.sig" holds
// the 64 bytes of the signature of "NAME".

#include <QByteArray>
#include <QString>

namespace vidmaro::update {

inline constexpr int kPublicKeyBytes = 32;
inline constexpr int kSignatureBytes = 64;

// The public key from its text form (64 hex digits, blanks around allowed); empty when the text
// is not such a key.
QByteArray publicKeyFromText(const QString &text);

// True only when signature is a valid signature of data under publicKey (32 bytes).
bool signatureValid(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);

// The same for a file's whole content; false when it cannot be read.
bool fileSignatureValid(const QString &path, const QByteArray &signature, const QByteArray &publicKey);

} // namespace vidmaro::update
