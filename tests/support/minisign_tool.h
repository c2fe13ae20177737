// Keys and signatures made by the real minisign tool, so that the tests check
// this program against what a release engineer's minisign writes.
#pragma once
#include <string>

struct MinisignKeyFiles {
    std::string publicKey;
    std::string secretKey;
};

// An unencrypted key pair (minisign -G -W) as folder/name.pub and folder/name.key.
bool MakeMinisignKeys(const std::string& folder, const std::string& name, MinisignKeyFiles* keys);

// minisign -S: prehashed, or legacy (-l); the trusted comment when given;
// into signature, or file.minisig when empty.
bool SignWithMinisign(const std::string& file, const MinisignKeyFiles& keys, bool legacy = false,
                      const std::string& trustedComment = "", const std::string& signature = "");

// minisign -V. true when minisign accepts the signature; its output in *output.
bool VerifyWithMinisign(const std::string& file, const std::string& publicKey, std::string* output = nullptr);

// Installs the public key into <home>/trusted-keys/.
bool TrustKey(const std::string& home, const MinisignKeyFiles& keys);
