// The few primitives of minisign's format, behind one interface so that each
// build takes the library it can have: libsodium on Linux
// (signature_crypto_sodium.cpp), libgcrypt where Debian has no libsodium,
// the Windows build (signature_crypto_gcrypt.cpp). Both give the same bytes:
// Ed25519 (RFC 8032), unkeyed BLAKE2b (RFC 7693), scrypt (RFC 7914).
//
// Results: true on success (Verify: the signature holds).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace signature_crypto {

constexpr std::size_t PublicKeySize = 32;
constexpr std::size_t SecretKeySize = 64;  // seed, then public key
constexpr std::size_t SeedSize = 32;
constexpr std::size_t SignatureSize = 64;
constexpr std::size_t ScryptSaltSize = 32;

// Starts the library once; false when it cannot be used.
[[nodiscard]] bool Start();
[[nodiscard]] bool Verify(const uint8_t* signature, const uint8_t* message, std::size_t length,
                          const uint8_t* publicKey);
void Sign(uint8_t* signature, const uint8_t* message, std::size_t length, const uint8_t* secretKey);
void PublicKeyOf(const uint8_t* secretKey, uint8_t* publicKey);
// The key pair of a seed: secretKey takes SecretKeySize bytes.
void KeyPairOfSeed(const uint8_t* seed, uint8_t* publicKey, uint8_t* secretKey);

// Unkeyed BLAKE2b with a digest of 1 to 64 bytes, fed in pieces.
class CBlake2b {
public:
    explicit CBlake2b(std::size_t digestSize);
    ~CBlake2b();
    CBlake2b(const CBlake2b&) = delete;
    CBlake2b& operator=(const CBlake2b&) = delete;
    void Add(const uint8_t* bytes, std::size_t count);
    void Finish(uint8_t* digest);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::size_t digestSize_;
};

// SHA-256, fed in pieces (the run history's digest of a package file).
class CSha256 {
public:
    static constexpr std::size_t DigestSize = 32;
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;
    void Add(const uint8_t* bytes, std::size_t count);
    void Finish(uint8_t* digest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// scrypt with minisign's cost parameters (libsodium's opslimit and memlimit
// for scryptsalsa208sha256). false when the cost is out of range or memory fails.
[[nodiscard]] bool Scrypt(uint8_t* out, std::size_t outSize, const std::string& password, const uint8_t* salt,
                          uint64_t opsLimit, std::size_t memLimit);
// What minisign allows at most (libsodium's "sensitive" limits).
constexpr uint64_t ScryptOpsLimitMax = 33554432ULL;
constexpr std::size_t ScryptMemLimitMax = 1073741824ULL;

// Exactly size bytes from standard base64 with padding, nothing else in text.
[[nodiscard]] bool DecodeBase64(const char* text, std::size_t length, uint8_t* out, std::size_t size);
[[nodiscard]] std::string EncodeBase64(const uint8_t* bytes, std::size_t size);

// Overwrites secrets in a way the compiler does not drop; compares in constant time.
void Wipe(void* bytes, std::size_t size);
[[nodiscard]] bool EqualInConstantTime(const void* a, const void* b, std::size_t size);

}  // namespace signature_crypto
