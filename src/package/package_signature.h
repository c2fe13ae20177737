// The signature check of a package: its detached minisign signature
// (PACKAGE.bin.minisig) against the public keys the line trusts, the files
// of <program folder>/trusted-keys/. Verification goes through signature_crypto.h.
//
// Results: 1 success, 0 failure with problem or reason set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/signature_crypto.h"

#include "package/minisign_format.h"

// A legacy ("Ed") signature covers the file itself, so its bytes are kept
// until the end; packages beyond this size must be signed prehashed.
constexpr std::size_t LegacyMessageMaxBytes = 256u * 1024u * 1024u;
// A signature file is four short lines; anything much larger is not one.
constexpr std::size_t SignatureFileMaxBytes = TrustedCommentMaxBytes + 1024;

struct TrustedKey {
    MinisignPublicKey key;
    std::string file;
};

// "<program folder>trusted-keys/".
[[nodiscard]] std::string DefaultTrustedKeysFolder();

// Every entry of folder, dot-files included, must be a readable regular file
// (or a link to one) holding one minisign public key. 1 with keys filled
// (possibly none: a missing or empty folder), 0 with problem naming the entry
// that is not a key; a folder link that leads nowhere is refused too.
[[nodiscard]] int LoadTrustedKeys(const std::string& folder, std::vector<TrustedKey>& keys, std::string& problem);

[[nodiscard]] const TrustedKey* FindTrustedKey(const std::vector<TrustedKey>& keys, const KeyId& keyId);

// Reads and parses the signature file. 1, or 0 with reason ("has no
// signature file ...", "... is malformed: ...").
[[nodiscard]] int ReadSignatureFile(const std::string& path, MinisignSignature& signature, std::string& reason);

// 1 when the trusted comment carries the key's signature.
[[nodiscard]] int VerifyTrustedComment(const MinisignSignature& signature, const MinisignPublicKey& key);

// The signed message as it streams past: its BLAKE2b-512 hash for "ED",
// the bytes themselves for "Ed".
class CSignedBytes {
public:
    explicit CSignedBytes(SignatureAlgorithm algorithm);
    void Add(const uint8_t* bytes, std::size_t count);
    [[nodiscard]] uint64_t Length() const { return length_; }
    // 1 when signature is the key's over every byte added; 0 with reason.
    [[nodiscard]] int Verify(const MinisignSignature& signature, const MinisignPublicKey& key, std::string& reason);

private:
    SignatureAlgorithm algorithm_;
    signature_crypto::CBlake2b hash_;
    std::vector<uint8_t> message_;
    bool tooLarge_ = false;
    uint64_t length_ = 0;
};

// The whole file read through CSignedBytes. 1 when it matches; 0 with reason.
[[nodiscard]] int VerifyFileSignature(const std::string& path, const MinisignSignature& signature,
                                      const MinisignPublicKey& key, std::string& reason);

// "Signed by key <id>: <trusted comment>", as the version list and the
// station record show a verified package.
[[nodiscard]] std::string SignedPackageText(const std::string& keyIdText, const std::string& trustedComment);
