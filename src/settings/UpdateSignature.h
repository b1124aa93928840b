#pragma once

#include <QByteArray>
#include <QString>

namespace ombrel {

// Detached signatures in the minisign format (Ed25519 through libsodium), which prove that an
// update archive comes from the maker. The public key is the second line of a minisign public
// key file: base64 of "Ed", an 8-byte key id and the 32-byte key. A signature file has an
// untrusted comment line, the base64 signature line ("Ed" over the data itself, or "ED" over
// its BLAKE2b-512 hash, then the key id and 64 bytes), a "trusted comment: " line, and the base64
// signature of the first signature followed by the trusted comment.
namespace UpdateSignature {

// True only when both the signature and the trusted comment's signature verify against
// `publicKey` and the key ids agree. Malformed input of any kind gives false.
bool verify(const QByteArray& data, const QByteArray& signatureFile, const QString& publicKey);

} // namespace UpdateSignature

} // namespace ombrel
