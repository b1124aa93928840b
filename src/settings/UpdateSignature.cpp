/*
 * Checks a minisign signature against a public key, calling libsodium functions that are looked up
 * by name. The key and the signature file are decoded and measured first, because the checks after
 * that cut them at fixed offsets and hand libsodium bare pointers. Then the key ids are compared,
 * the main signature is checked over the data or its hash, and last the second signature, which
 * covers the first one and the trusted comment. Each failure on the way returns false at once.
 */
#include "settings/UpdateSignature.h"
#include "platform/Sodium.h"

#include <QList>

#include <sodium.h>

namespace ombrel {

namespace updatesignature {

constexpr int keyIdBytes = 8;
constexpr int algorithmBytes = 2;

// Strict base64: anything that does not decode cleanly gives an empty array.
QByteArray decode(const QByteArray& text)
{
    const auto result = QByteArray::fromBase64Encoding(
        text.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return result ? result.decoded : QByteArray();
}

// `signature` must hold 64 bytes and `key` 32, since libsodium gets no length for either; verify
// measures both before it calls. A function that can't be looked up counts as a failed check.
bool verifyDetached(const QByteArray& signature, const QByteArray& message, const QByteArray& key)
{
    auto* check
        = sodium().entry<decltype(::crypto_sign_verify_detached)>("crypto_sign_verify_detached");
    return check
        && check(reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char*>(key.constData()))
        == 0;
}

} // namespace updatesignature

bool UpdateSignature::verify(
    const QByteArray& data, const QByteArray& signatureFile, const QString& publicKey)
{
    using namespace updatesignature;
    if (!sodiumReady())
        return false;
    const QByteArray key = decode(publicKey.toLatin1());
    // 2 + 8 + 32 = 42 bytes. An undecodable key arrives here as an empty array and fails on its
    // size.
    if (key.size() != algorithmBytes + keyIdBytes + int(crypto_sign_PUBLICKEYBYTES)
        || !key.startsWith("Ed"))
        return false;

    QList<QByteArray> lines = signatureFile.split('\n');
    // A carriage return left on the trusted comment would become part of the signed bytes and
    // break the second check.
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // A newline at the end of the file gives a fifth, empty piece, so more than four are accepted.
    if (lines.size() < 4 || !lines[0].startsWith("untrusted comment: "))
        return false;
    static const QByteArray trustedPrefix = "trusted comment: ";
    if (!lines[2].startsWith(trustedPrefix))
        return false;
    const QByteArray signature = decode(lines[1]);
    const QByteArray global = decode(lines[3]);
    // The first blob is 2 + 8 + 64 = 74 bytes; the second is a bare 64-byte signature.
    if (signature.size() != algorithmBytes + keyIdBytes + int(crypto_sign_BYTES)
        || global.size() != int(crypto_sign_BYTES))
        return false;
    if (signature.mid(algorithmBytes, keyIdBytes) != key.mid(algorithmBytes, keyIdBytes))
        return false;

    const QByteArray publicBytes = key.mid(algorithmBytes + keyIdBytes);
    const QByteArray signatureBytes = signature.mid(algorithmBytes + keyIdBytes);
    QByteArray message;
    if (signature.startsWith("Ed")) {
        message = data;
    } else if (signature.startsWith("ED")) {
        auto* hash = sodium().entry<decltype(::crypto_generichash)>("crypto_generichash");
        if (!hash)
            return false;
        // The buffer's size is also the hash length asked for: 64 bytes, or BLAKE2b-512.
        message.resize(crypto_generichash_BYTES_MAX);
        if (hash(reinterpret_cast<unsigned char*>(message.data()), size_t(message.size()),
                reinterpret_cast<const unsigned char*>(data.constData()),
                static_cast<unsigned long long>(data.size()), nullptr, 0)
            != 0)
            return false;
    } else {
        return false;
    }
    if (!verifyDetached(signatureBytes, message, publicBytes))
        return false;
    // The trusted comment is signed together with the signature, so it cannot be swapped.
    return verifyDetached(global, signatureBytes + lines[2].mid(trustedPrefix.size()), publicBytes);
}

} // namespace ombrel
