/*
 * Reads a minisign secret key file into memory and proves that it is intact before handing it out.
 * Load finds the base64 line, decodes it into one fixed blob, decrypts the secret part in place if
 * needed, and checks it in two ways before it fills the members. Buffers that hold secrets are
 * paired with a Wiped guard, so each early return clears them too. Id, Key and PublicKey are
 * meaningful only after Load has returned 1.
 */
#include "secret_key.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "package/signature_crypto.h"
#include "platform/file_system.h"

namespace crypto = signature_crypto;

namespace {

constexpr std::size_t AlgorithmSize = 2;
constexpr std::size_t SaltSize = crypto::ScryptSaltSize;
constexpr std::size_t ChecksumSize = 32;
constexpr std::size_t SecretPartSize = KeyIdSize + SecretKeySize + ChecksumSize;  // what the password encrypts
// Three 2-byte tags, a 32-byte salt, two 8-byte limits and the secret part of 8 + 64 + 32 bytes
// make 158 bytes.
constexpr std::size_t SecretBlobSize = 3 * AlgorithmSize + SaltSize + 8 + 8 + SecretPartSize;
constexpr std::size_t SecretKeyFileMaxBytes = 4096;

constexpr char AlgorithmEd[2] = {'E', 'd'};
constexpr char KdfScrypt[2] = {'S', 'c'};
constexpr char KdfNone[2] = {0, 0};
constexpr char ChecksumBlake2b[2] = {'B', '2'};

uint64_t LittleEndian64(const uint8_t* bytes)
{
    uint64_t value = 0;
    // Starts at the highest byte: 00 00 10 followed by five zero bytes gives 100000 hexadecimal,
    // which is 1048576.
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

// Wipes a buffer of secrets on every way out.
struct Wiped {
    // Points at the buffer without owning it. Declare the guard after its buffer, so that it is
    // destroyed first, and do not resize the buffer while the guard exists.
    uint8_t* bytes;
    std::size_t size;
    ~Wiped() { crypto::Wipe(bytes, size); }
};

}  // namespace

CSecretKey::~CSecretKey() { crypto::Wipe(key_.data(), key_.size()); }

MinisignPublicKey CSecretKey::PublicKey() const
{
    // Derived from the secret key on each call, so there is no stored copy that could disagree
    // with it.
    MinisignPublicKey key;
    key.keyId = keyId_;
    crypto::PublicKeyOf(key_.data(), key.key.data());
    return key;
}

int CSecretKey::Load(const std::string& path, const PasswordSource& password, std::string& problem)
{
    if (!crypto::Start()) {
        problem = "the signature library cannot start";
        return 0;
    }
    std::FILE* file = OpenFile(path, "rb");
    if (!file) {
        problem = "cannot open the secret key " + path + " (" + std::strerror(errno) + ")";
        return 0;
    }
    // One byte more than allowed, so a file of exactly 4096 bytes passes while a longer one is
    // noticed without reading it all.
    std::vector<char> text(SecretKeyFileMaxBytes + 1);
    const std::size_t length = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    Wiped wipeText{reinterpret_cast<uint8_t*>(text.data()), text.size()};
    if (length > SecretKeyFileMaxBytes) {
        problem = path + " is not a minisign secret key (it is too large)";
        return 0;
    }
    // Line 1 is the untrusted comment, line 2 the base64 key.
    const char* line = static_cast<const char*>(std::memchr(text.data(), '\n', length));
    // Stays null if the key line has no newline; the line then runs to the end of what was read.
    const char* end =
        line ? static_cast<const char*>(std::memchr(line + 1, '\n', length - (line + 1 - text.data()))) : nullptr;
    if (!line) {
        problem = path + " is not a minisign secret key (it has no key line)";
        return 0;
    }
    ++line;
    std::size_t lineLength = (end ? end : text.data() + length) - line;
    // Accepts a file with "\r\n" line ends, as the base64 text must not include the "\r".
    if (lineLength > 0 && line[lineLength - 1] == '\r') --lineLength;

    uint8_t blob[SecretBlobSize];
    Wiped wipeBlob{blob, sizeof blob};
    if (!crypto::DecodeBase64(line, lineLength, blob, sizeof blob)) {
        problem = path + " is not a minisign secret key (its key line is not one)";
        return 0;
    }
    // Offsets in the blob: the tags at 0, 2 and 4, the salt at 6, the two limits at 38 and 46, and
    // the secret part from 54 to the end.
    const uint8_t* algorithm = blob;
    const uint8_t* kdf = blob + AlgorithmSize;
    const uint8_t* checksumAlgorithm = blob + 2 * AlgorithmSize;
    const uint8_t* salt = blob + 3 * AlgorithmSize;
    const uint64_t opsLimit = LittleEndian64(salt + SaltSize);
    const uint64_t memLimit = LittleEndian64(salt + SaltSize + 8);
    uint8_t* secret = blob + 3 * AlgorithmSize + SaltSize + 16;
    if (std::memcmp(algorithm, AlgorithmEd, AlgorithmSize) != 0 ||
        std::memcmp(checksumAlgorithm, ChecksumBlake2b, AlgorithmSize) != 0) {
        problem = path + " is not a minisign Ed25519 secret key";
        return 0;
    }
    // Just two forms are accepted, scrypt or no encryption. Any other tag is refused, since its
    // bytes would otherwise be taken for a plain key.
    const bool encrypted = std::memcmp(kdf, KdfScrypt, AlgorithmSize) == 0;
    if (!encrypted && std::memcmp(kdf, KdfNone, AlgorithmSize) != 0) {
        problem = path + " is encrypted in a way minisign does not write";
        return 0;
    }
    if (encrypted) {
        // minisign's own strongest settings are the most a key may ask for.
        if (opsLimit > crypto::ScryptOpsLimitMax || memLimit > crypto::ScryptMemLimitMax) {
            problem = path + " asks for more scrypt work than minisign ever uses";
            return 0;
        }
        // The password is asked for only after the format and the scrypt limits have passed, so
        // nobody types one for a file that would be refused anyway. The source sets problem itself
        // when it fails.
        std::string given;
        if (!password(given, problem)) return 0;
        // Scrypt produces as many bytes as the secret part has, so one XOR over the whole length
        // decrypts id, key and checksum together.
        uint8_t stream[SecretPartSize];
        Wiped wipeStream{stream, sizeof stream};
        const bool derived = crypto::Scrypt(stream, sizeof stream, given, salt, opsLimit, std::size_t(memLimit));
        // Wiped before the result is looked at, so the failure path clears it as well.
        crypto::Wipe(given.data(), given.size());
        if (!derived) {
            problem = "cannot derive the key of " + path + " (not enough memory for scrypt?)";
            return 0;
        }
        // Overwrites the blob itself, so the decrypted key lies in a buffer that wipeBlob already
        // covers.
        for (std::size_t i = 0; i < SecretPartSize; ++i) secret[i] ^= stream[i];
    }

    const uint8_t* keyId = secret;
    const uint8_t* key = secret + KeyIdSize;
    const uint8_t* checksum = key + SecretKeySize;
    uint8_t expected[ChecksumSize];
    crypto::CBlake2b hash(ChecksumSize);
    // The checksum covers the algorithm tag, the id and the key in exactly this order. The salt
    // and the limits are not part of it.
    hash.Add(algorithm, AlgorithmSize);
    hash.Add(keyId, KeyIdSize);
    hash.Add(key, SecretKeySize);
    hash.Finish(expected);
    // minisign leaves the checksum of an unencrypted key empty.
    static const uint8_t none[ChecksumSize] = {};
    const bool checksumOk = crypto::EqualInConstantTime(expected, checksum, ChecksumSize) ||
                            (!encrypted && std::memcmp(checksum, none, ChecksumSize) == 0);
    // The key's second half is its public key: a wrong password breaks both checks.
    uint8_t seed[crypto::SeedSize];
    uint8_t publicKey[crypto::PublicKeySize];
    uint8_t rebuilt[crypto::SecretKeySize];
    Wiped wipeSeed{seed, sizeof seed};
    Wiped wipeRebuilt{rebuilt, sizeof rebuilt};
    // The first 32 bytes of the key are its seed, from which the whole 64-byte key is rebuilt for
    // comparison. This still catches a damaged key when an unencrypted file has no checksum to
    // test.
    std::memcpy(seed, key, sizeof seed);
    crypto::KeyPairOfSeed(seed, publicKey, rebuilt);
    // Both checks must hold. Damage to an encrypted key is reported as a wrong password, because
    // the two look the same after decryption.
    if (!checksumOk || !crypto::EqualInConstantTime(rebuilt, key, SecretKeySize)) {
        problem = encrypted ? "wrong password for " + path : path + " is damaged (its checksum does not match)";
        return 0;
    }
    // The members are written only here, so a failed Load leaves them as they were.
    std::memcpy(keyId_.data(), keyId, KeyIdSize);
    std::memcpy(key_.data(), key, SecretKeySize);
    return 1;
}
