// minisign's public key and signature files (Ed25519), read and written
// byte for byte as the minisign tool does, so that its keys and signatures
// serve here unchanged.
//
// Results: 1 success, 0 failure with problem set.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t KeyIdSize = 8;
constexpr std::size_t PublicKeySize = 32;
constexpr std::size_t SignatureSize = 64;
constexpr std::size_t PrehashSize = 64;  // BLAKE2b-512 of the signed file
// minisign's own limit on the trusted comment.
constexpr std::size_t TrustedCommentMaxBytes = 8192;

constexpr const char* SignatureFileSuffix = ".minisig";
constexpr const char* UntrustedCommentPrefix = "untrusted comment: ";
constexpr const char* TrustedCommentPrefix = "trusted comment: ";
constexpr const char* DefaultSignatureComment = "signature from minisign secret key";

using KeyId = std::array<uint8_t, KeyIdSize>;

// "Ed" signs the file itself; "ED" (minisign's default since 0.8) signs its
// BLAKE2b-512 hash, so a file of any size is checked as it streams past.
enum class SignatureAlgorithm { Legacy, Prehashed };

struct MinisignPublicKey {
    KeyId keyId{};
    std::array<uint8_t, PublicKeySize> key{};
};

struct MinisignSignature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
    KeyId keyId{};
    std::array<uint8_t, SignatureSize> signature{};
    std::string untrustedComment;
    std::string trustedComment;
    std::array<uint8_t, SignatureSize> commentSignature{};  // over signature || trusted comment
};

// The key id as minisign prints it: the little-endian number in upper-case
// hex, without leading zeros.
[[nodiscard]] std::string KeyIdText(const KeyId& keyId);

// A public key file: an optional "untrusted comment: " line, then the base64
// line. 1, or 0 with problem set.
[[nodiscard]] int ParsePublicKey(const std::string& text, MinisignPublicKey& key, std::string& problem);

// A signature file: four lines. 1, or 0 with problem set.
[[nodiscard]] int ParseSignature(const std::string& text, MinisignSignature& signature, std::string& problem);

// The four lines as minisign writes them, each ended by LF.
[[nodiscard]] std::string SignatureFileText(const MinisignSignature& signature);

// The signature file of a package: the package's path followed by ".minisig".
[[nodiscard]] inline std::string SignatureFilePath(const std::string& packagePath)
{
    return packagePath + SignatureFileSuffix;
}
