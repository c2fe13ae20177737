/*
 * Implements the signature_crypto interface on libsodium, mostly by passing the arguments on in
 * the library's order and turning its return codes into bool. Start runs sodium_init, which
 * libsodium wants before its other functions; the other functions here do not call it. The digest
 * classes keep the library's state in State: the constructor initialises it, Add updates it and
 * Finish ends it, after which nothing more may be added.
 */
#include <sodium.h>
#include <vector>

#include "package/signature_crypto.h"

namespace signature_crypto {

// Callers size their buffers by the header's constants while libsodium writes by its own, so a
// mismatch has to stop the build.
static_assert(PublicKeySize == crypto_sign_PUBLICKEYBYTES && SecretKeySize == crypto_sign_SECRETKEYBYTES);
static_assert(SeedSize == crypto_sign_SEEDBYTES && SignatureSize == crypto_sign_BYTES);
static_assert(ScryptSaltSize == crypto_pwhash_scryptsalsa208sha256_SALTBYTES);
static_assert(ScryptOpsLimitMax == crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE);
static_assert(ScryptMemLimitMax == crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE);

// sodium_init returns 0 the first time, 1 when already initialised and -1 on failure, so repeated
// calls also succeed.
bool Start() { return sodium_init() >= 0; }

bool Verify(const uint8_t* signature, const uint8_t* message, std::size_t length, const uint8_t* publicKey)
{
    return crypto_sign_verify_detached(signature, message, length, publicKey) == 0;
}

void Sign(uint8_t* signature, const uint8_t* message, std::size_t length, const uint8_t* secretKey)
{
    // The null pointer declines the signature length, which is always 64 bytes.
    crypto_sign_detached(signature, nullptr, message, length, secretKey);
}

void PublicKeyOf(const uint8_t* secretKey, uint8_t* publicKey) { crypto_sign_ed25519_sk_to_pk(publicKey, secretKey); }

void KeyPairOfSeed(const uint8_t* seed, uint8_t* publicKey, uint8_t* secretKey)
{
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
}

struct CBlake2b::State {
    crypto_generichash_state hash;
};

CBlake2b::CBlake2b(std::size_t digestSize) : state_(std::make_unique<State>()), digestSize_(digestSize)
{
    // A null key of length 0 selects unkeyed BLAKE2b. The digest size enters the hash itself, so a
    // 32-byte digest is not the start of the 64-byte one, and Finish has to pass the same size.
    crypto_generichash_init(&state_->hash, nullptr, 0, digestSize);
}

// Defaulted here rather than in the header, because unique_ptr can delete State only where the
// type is complete.
CBlake2b::~CBlake2b() = default;

void CBlake2b::Add(const uint8_t* bytes, std::size_t count) { crypto_generichash_update(&state_->hash, bytes, count); }

void CBlake2b::Finish(uint8_t* digest) { crypto_generichash_final(&state_->hash, digest, digestSize_); }

struct CSha256::State {
    crypto_hash_sha256_state hash;
};

CSha256::CSha256() : state_(std::make_unique<State>()) { crypto_hash_sha256_init(&state_->hash); }

CSha256::~CSha256() = default;

void CSha256::Add(const uint8_t* bytes, std::size_t count) { crypto_hash_sha256_update(&state_->hash, bytes, count); }

void CSha256::Finish(uint8_t* digest) { crypto_hash_sha256_final(&state_->hash, digest); }

bool Scrypt(uint8_t* out, std::size_t outSize, const std::string& password, const uint8_t* salt, uint64_t opsLimit,
            std::size_t memLimit)
{
    return crypto_pwhash_scryptsalsa208sha256(out, outSize, password.data(), password.size(), salt, opsLimit,
                                              memLimit) == 0;
}

bool DecodeBase64(const char* text, std::size_t length, uint8_t* out, std::size_t size)
{
    std::size_t decoded = 0;
    const char* end = nullptr;
    // The null ignore list means that no character is skipped, so spaces and line breaks are not
    // accepted.
    if (sodium_base642bin(out, size, text, length, nullptr, &decoded, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // Decoding may succeed with fewer bytes than size, or stop before the end of the text; both
    // are refused.
    return decoded == size && end == text + length;
}

std::string EncodeBase64(const uint8_t* bytes, std::size_t size)
{
    // The encoded length includes a terminating zero (45 for 32 bytes), at which the string built
    // below ends.
    std::vector<char> text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    return std::string(text.data());
}

void Wipe(void* bytes, std::size_t size) { sodium_memzero(bytes, size); }

bool EqualInConstantTime(const void* a, const void* b, std::size_t size) { return sodium_memcmp(a, b, size) == 0; }

}  // namespace signature_crypto
