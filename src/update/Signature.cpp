/*
 * Verifies detached Ed25519 signatures with libsodium and reads the public key from its hex text.
 */
#include "update/Signature.h"

#include <QFile>

#include <cctype>

#include <sodium.h>

namespace vidmaro::update {

namespace {
bool sodiumReady()
{
    // Initialised once per process through a static local; a failure makes every later check
    // return false.
    static const bool ready = sodium_init() >= 0;
    return ready;
}
} // namespace

QByteArray publicKeyFromText(const QString &text)
{
    const QByteArray hex = text.trimmed().toLatin1();
    // Every character must be a hex digit because QByteArray::fromHex skips invalid ones instead
    // of failing.
    if (hex.size() != 2 * kPublicKeyBytes)
        return {};
    for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    return QByteArray::fromHex(hex);
}

bool signatureValid(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    if (!sodiumReady() || signature.size() != kSignatureBytes || publicKey.size() != kPublicKeyBytes)
        return false;
    // The library returns 0 only for a valid signature.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

bool fileSignatureValid(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The whole file is read into memory for the check.
    return signatureValid(file.readAll(), signature, publicKey);
}

} // namespace vidmaro::update
