// The manifest signature check on the system's cryptography (BCrypt): the RSA public key is imported from
// its modulus and exponent, and the PKCS#1 v1.5 signature is checked against the payload's SHA-256.
#include "update/ManifestSignature.h"

#include "update/ManifestEncoding.h"

#include <juce_cryptography/juce_cryptography.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <memory>
#include <vector>

namespace tovir::update
{
namespace
{
constexpr size_t minModulusBytes = 256;
constexpr size_t maxModulusBytes = 512;
constexpr size_t maxExponentBytes = 8;

/** The big-endian number without its leading zero bytes, as the key blob wants it. */
std::vector<unsigned char> withoutLeadingZeros (const juce::MemoryBlock& bigEndian)
{
    const auto* bytes = static_cast<const unsigned char*> (bigEndian.getData());
    size_t first = 0;
    while (first < bigEndian.getSize() && bytes[first] == 0)
        ++first;
    return { bytes + first, bytes + bigEndian.getSize() };
}

struct AlgorithmCloser
{
    void operator() (void* algorithm) const { ::BCryptCloseAlgorithmProvider (algorithm, 0); }
};

struct KeyDestroyer
{
    void operator() (void* key) const { ::BCryptDestroyKey (key); }
};
} // namespace

bool verifyRsaSha256Signature (const juce::MemoryBlock& payload, const juce::MemoryBlock& signature,
                               const ManifestPublicKey& key)
{
    const auto modulusBytes = hexToBytes (key.modulusHex);
    const auto exponentBytes = hexToBytes (key.exponentHex);
    if (modulusBytes.getSize() < minModulusBytes || modulusBytes.getSize() > maxModulusBytes
        || exponentBytes.getSize() < 1 || exponentBytes.getSize() > maxExponentBytes
        || signature.getSize() != modulusBytes.getSize())
        return false;

    const auto modulus = withoutLeadingZeros (modulusBytes);
    const auto exponent = withoutLeadingZeros (exponentBytes);
    if (modulus.empty() || exponent.empty())
        return false;

    // BCRYPT_RSAKEY_BLOB: the header, then the public exponent and the modulus, both big-endian.
    BCRYPT_RSAKEY_BLOB header {};
    header.Magic = BCRYPT_RSAPUBLIC_MAGIC;
    header.cbPublicExp = static_cast<ULONG> (exponent.size());
    header.cbModulus = static_cast<ULONG> (modulus.size());
    ULONG bits = static_cast<ULONG> (modulus.size() * 8);
    for (auto top = modulus.front(); (top & 0x80) == 0; top = static_cast<unsigned char> (top << 1))
        --bits;
    header.BitLength = bits;

    std::vector<unsigned char> blob (sizeof (header));
    std::memcpy (blob.data(), &header, sizeof (header));
    blob.insert (blob.end(), exponent.begin(), exponent.end());
    blob.insert (blob.end(), modulus.begin(), modulus.end());

    BCRYPT_ALG_HANDLE openedAlgorithm = nullptr;
    if (! BCRYPT_SUCCESS (::BCryptOpenAlgorithmProvider (&openedAlgorithm, BCRYPT_RSA_ALGORITHM, nullptr, 0)))
        return false;
    const std::unique_ptr<void, AlgorithmCloser> algorithm (openedAlgorithm);

    BCRYPT_KEY_HANDLE importedKey = nullptr;
    if (! BCRYPT_SUCCESS (::BCryptImportKeyPair (algorithm.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB, &importedKey,
                                                 blob.data(), static_cast<ULONG> (blob.size()), 0)))
        return false;
    const std::unique_ptr<void, KeyDestroyer> publicKey (importedKey);

    auto digest = juce::SHA256 (payload).getRawData();
    BCRYPT_PKCS1_PADDING_INFO padding { BCRYPT_SHA256_ALGORITHM };
    // Only success counts: an invalid signature and every error alike give false.
    return ::BCryptVerifySignature (publicKey.get(), &padding,
                                    static_cast<PUCHAR> (digest.getData()), static_cast<ULONG> (digest.getSize()),
                                    static_cast<PUCHAR> (const_cast<void*> (signature.getData())),
                                    static_cast<ULONG> (signature.getSize()), BCRYPT_PAD_PKCS1)
        == 0;
}
} // namespace tovir::update
