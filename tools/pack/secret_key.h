// minisign's secret key file: unencrypted (minisign -G -W) or encrypted with
// a password through scrypt, as minisign writes it. The key is wiped when
// the object goes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "package/minisign_format.h"

constexpr std::size_t SecretKeySize = 64;  // libsodium's Ed25519 secret key (seed and public key)

// Asked only when the key is encrypted; false when no password can be had (reason set).
using PasswordSource = std::function<bool(std::string& password, std::string& reason)>;

class CSecretKey {
public:
    CSecretKey() = default;
    ~CSecretKey();
    CSecretKey(const CSecretKey&) = delete;
    CSecretKey& operator=(const CSecretKey&) = delete;

    // 1, or 0 with problem (never any key material in it).
    int Load(const std::string& path, const PasswordSource& password, std::string& problem);

    const KeyId& Id() const { return keyId_; }
    const uint8_t* Key() const { return key_.data(); }
    MinisignPublicKey PublicKey() const;

private:
    KeyId keyId_{};
    std::array<uint8_t, SecretKeySize> key_{};
};
