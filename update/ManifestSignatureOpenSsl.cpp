/*
 * Checks a manifest signature with OpenSSL: the key's hex texts are decoded and size-checked,
 * built into a public key object, and used to verify the signature over the payload's SHA-256.
 * Every failure on the way ends in false, so a caller cannot tell a bad key from a bad signature.
 * No state is kept between calls, and each library object created here is owned by a smart pointer
 * that frees it on every return path.
 */
#include "update/ManifestSignature.h"

#include "update/ManifestEncoding.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

namespace tovir::update
{
namespace
{
constexpr size_t minModulusBytes = 256;
constexpr size_t maxModulusBytes = 512;
constexpr size_t maxExponentBytes = 8;

// One overload per library type lets a single deleter serve every owning pointer here.
struct OpenSslFree
{
    void operator() (BIGNUM* n) const           { BN_free (n); }
    void operator() (OSSL_PARAM_BLD* b) const   { OSSL_PARAM_BLD_free (b); }
    void operator() (OSSL_PARAM* p) const       { OSSL_PARAM_free (p); }
    void operator() (EVP_PKEY_CTX* c) const     { EVP_PKEY_CTX_free (c); }
    void operator() (EVP_PKEY* k) const         { EVP_PKEY_free (k); }
    void operator() (EVP_MD_CTX* c) const       { EVP_MD_CTX_free (c); }
};

template <typename T>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree>;

OpenSslPtr<BIGNUM> toBigNumber (const juce::MemoryBlock& bigEndian)
{
    return OpenSslPtr<BIGNUM> (BN_bin2bn (static_cast<const unsigned char*> (bigEndian.getData()),
                                          (int) bigEndian.getSize(), nullptr));
}

/** The RSA public key with this modulus and exponent, or null when the library refuses it. */
OpenSslPtr<EVP_PKEY> makePublicKey (const juce::MemoryBlock& modulus, const juce::MemoryBlock& exponent)
{
    // Both numbers must live until the builder has been converted to parameters, since pushing one
    // only stores its pointer.
    const auto n = toBigNumber (modulus);
    const auto e = toBigNumber (exponent);
    const OpenSslPtr<OSSL_PARAM_BLD> builder (OSSL_PARAM_BLD_new());
    if (n == nullptr || e == nullptr || builder == nullptr
        || OSSL_PARAM_BLD_push_BN (builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1
        || OSSL_PARAM_BLD_push_BN (builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return nullptr;

    const OpenSslPtr<OSSL_PARAM> params (OSSL_PARAM_BLD_to_param (builder.get()));
    const OpenSslPtr<EVP_PKEY_CTX> context (EVP_PKEY_CTX_new_from_name (nullptr, "RSA", nullptr));
    if (params == nullptr || context == nullptr || EVP_PKEY_fromdata_init (context.get()) != 1)
        return nullptr;

    // The library fills in a raw pointer; wrapping it on success passes ownership to the caller.
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata (context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return OpenSslPtr<EVP_PKEY> (key);
}
} // namespace

bool verifyRsaSha256Signature (const juce::MemoryBlock& payload, const juce::MemoryBlock& signature,
                               const ManifestPublicKey& key)
{
    const auto modulus = hexToBytes (key.modulusHex);
    const auto exponent = hexToBytes (key.exponentHex);
    // A modulus of 768 hex digits decodes to 384 bytes, so its signature must have 384 bytes too.
    // Text that does not decode gives size 0 and fails the lower bounds.
    if (modulus.getSize() < minModulusBytes || modulus.getSize() > maxModulusBytes
        || exponent.getSize() < 1 || exponent.getSize() > maxExponentBytes
        || signature.getSize() != modulus.getSize())
        return false;

    const auto publicKey = makePublicKey (modulus, exponent);
    const OpenSslPtr<EVP_MD_CTX> digest (EVP_MD_CTX_new());
    if (publicKey == nullptr || digest == nullptr)
        return false;

    EVP_PKEY_CTX* keyContext = nullptr; // owned by `digest`
    // The hash and the padding are fixed here, so a signature made with another scheme, such as
    // PSS, fails.
    if (EVP_DigestVerifyInit (digest.get(), &keyContext, EVP_sha256(), nullptr, publicKey.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding (keyContext, RSA_PKCS1_PADDING) != 1)
        return false;

    // The library answers 1 for a valid signature, 0 for an invalid one and a negative value for errors:
    // only 1 counts.
    return EVP_DigestVerify (digest.get(),
                             static_cast<const unsigned char*> (signature.getData()), signature.getSize(),
                             static_cast<const unsigned char*> (payload.getData()), payload.getSize())
        == 1;
}
} // namespace tovir::update
