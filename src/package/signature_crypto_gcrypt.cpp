/*
 * Implements the signature_crypto interface on libgcrypt. Keys, messages and signatures go to the
 * library as S-expressions and hashing runs through digest handles, while Base64, the choice of
 * scrypt parameters, wiping and comparing are written out here. What calls the library goes
 * through Start first; a failure shows as false where there is a result, otherwise as zero bytes
 * in the output.
 */
#include <gcrypt.h>

#include <cstring>
#include <vector>

#include "package/signature_crypto.h"

namespace signature_crypto {

namespace {

// A string of the S-expression result, copied right-aligned into out (a
// number that starts with zero bytes may come shorter).
bool TokenBytes(gcry_sexp_t result, const char* token, uint8_t* out, std::size_t size)
{
    // The found part is a list such as (r VALUE): element 0 is the token, element 1 its value.
    // data points into part, so the copy has to come before the release.
    gcry_sexp_t part = gcry_sexp_find_token(result, token, 0);
    if (!part) return false;
    std::size_t length = 0;
    const char* data = gcry_sexp_nth_data(part, 1, &length);
    const bool ok = data && length <= size;
    if (ok) {
        // For size 32 and a 31-byte value, out[0] becomes zero and the value fills out[1] to
        // out[31]. The length test above keeps size - length from wrapping.
        std::memset(out, 0, size - length);
        std::memcpy(out + size - length, data, length);
    }
    gcry_sexp_release(part);
    return ok;
}

// A result of 0 makes the CBlake2b constructor open no handle, and the digest then comes out as
// zeros.
int DigestAlgorithm(std::size_t size)
{
    switch (size) {
    case 64: return GCRY_MD_BLAKE2B_512;
    case 48: return GCRY_MD_BLAKE2B_384;
    case 32: return GCRY_MD_BLAKE2B_256;
    case 20: return GCRY_MD_BLAKE2B_160;
    default: return 0;  // minisign uses 64 and 32 only
    }
}

// libsodium's choice of scrypt's N, r and p from its opslimit and memlimit
// (pickparams), so that a minisign key derives the same bytes here.
void PickScryptParameters(uint64_t opsLimit, std::size_t memLimit, unsigned& logN, uint32_t& r, uint32_t& p)
{
    if (opsLimit < 32768) opsLimit = 32768;
    r = 8;
    // Here the operation limit is the tighter one and sets N alone. With opsLimit 32768 and
    // memLimit 16777216, maxN is 32768 / 32 = 1024, so logN is 10 and p is 1.
    if (opsLimit < memLimit / 32) {
        p = 1;
        const uint64_t maxN = opsLimit / (r * 4);
        for (logN = 1; logN < 63; ++logN)
            if ((uint64_t(1) << logN) > maxN / 2) break;
    } else {
        // Memory sets N here, as scrypt needs about 128 * r * N bytes. With both limits at their
        // maximum, maxN is 1073741824 / 1024 = 1048576 and logN is 20, the first power above half
        // of maxN.
        const uint64_t maxN = memLimit / (std::size_t(r) * 128);
        for (logN = 1; logN < 63; ++logN)
            if ((uint64_t(1) << logN) > maxN / 2) break;
        // Operations left over after N go into p: at the maximum limits 8388608 / 1048576 = 8, and
        // divided by r that gives p = 1.
        uint64_t maxrp = (opsLimit / 4) / (uint64_t(1) << logN);
        if (maxrp > 0x3fffffff) maxrp = 0x3fffffff;
        p = uint32_t(maxrp) / r;
    }
}

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValueOf(char c)
{
    // strchr also finds the terminating zero of Alphabet, which would give a zero byte the value
    // 64, so it is ruled out first.
    const char* at = c ? std::strchr(Alphabet, c) : nullptr;
    return at ? int(at - Alphabet) : -1;
}

}  // namespace

bool Start()
{
    // The static runs the setup once, also when threads arrive together, and keeps its outcome, so
    // a failed start stays failed. The order matters: the version check initialises libgcrypt, and
    // secure memory has to be settled before initialisation is declared finished.
    static const bool started = [] {
        if (!gcry_check_version(GCRYPT_VERSION)) return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return started;
}

bool Verify(const uint8_t* signature, const uint8_t* message, std::size_t length, const uint8_t* publicKey)
{
    if (!Start()) return false;
    gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
    // Each %b takes an int length and a pointer. The message goes in whole, since EdDSA does its
    // own SHA-512 hashing, and the 64 signature bytes split into r and s of 32 each. A failed
    // build skips the later ones, whose expressions stay null, which gcry_sexp_release accepts.
    bool ok = gcry_sexp_build(&key, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                              int(PublicKeySize), publicKey) == 0 &&
              gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))", int(length),
                              message) == 0 &&
              gcry_sexp_build(&sig, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature, 32, signature + 32) == 0;
    ok = ok && gcry_pk_verify(sig, data, key) == 0;
    gcry_sexp_release(sig);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    return ok;
}

void Sign(uint8_t* signature, const uint8_t* message, std::size_t length, const uint8_t* secretKey)
{
    // Sign returns nothing, so a failure shows only as an all-zero signature.
    std::memset(signature, 0, SignatureSize);
    if (!Start()) return;
    gcry_sexp_t key = nullptr, data = nullptr, result = nullptr;
    // The secret key is the seed followed by the public key, hence d from offset 0 and q from
    // offset 32.
    if (gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                        int(PublicKeySize), secretKey + SeedSize, int(SeedSize), secretKey) == 0 &&
        gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))", int(length), message) ==
            0 &&
        gcry_pk_sign(&result, data, key) == 0) {
        // The halves are fetched one by one; if either is missing, both are cleared so that no
        // half signature is left.
        if (!TokenBytes(result, "r", signature, 32) || !TokenBytes(result, "s", signature + 32, 32))
            std::memset(signature, 0, SignatureSize);
    }
    gcry_sexp_release(result);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
}

void PublicKeyOf(const uint8_t* secretKey, uint8_t* publicKey)
{
    // Nothing is computed: the public key is already stored in bytes 32 to 63 of the secret key.
    std::memcpy(publicKey, secretKey + SeedSize, PublicKeySize);
}

void KeyPairOfSeed(const uint8_t* seed, uint8_t* publicKey, uint8_t* secretKey)
{
    std::memset(publicKey, 0, PublicKeySize);
    gcry_sexp_t key = nullptr;
    gcry_ctx_t context = nullptr;
    if (Start() &&
        gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))", int(SeedSize),
                        seed) == 0 &&
        gcry_mpi_ec_new(&context, key, nullptr) == 0) {
        // "q@eddsa" makes libgcrypt derive the public point from d and return it in EdDSA's
        // compressed form. The last argument asks for a copy, which is released below.
        gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", context, 1);
        unsigned bits = 0;
        const void* bytes = q ? gcry_mpi_get_opaque(q, &bits) : nullptr;
        // The opaque value's length is in bits, so 32 bytes show as 256. Any other length leaves
        // the public key at zeros.
        if (bytes && bits == PublicKeySize * 8) std::memcpy(publicKey, bytes, PublicKeySize);
        gcry_mpi_release(q);
    }
    gcry_ctx_release(context);
    gcry_sexp_release(key);
    // This also runs after a failure: secretKey then holds the seed followed by 32 zero bytes.
    std::memcpy(secretKey, seed, SeedSize);
    std::memcpy(secretKey + SeedSize, publicKey, PublicKeySize);
}

struct CBlake2b::State {
    // Null marks a digest that could not be started; Add then ignores its input and Finish writes
    // zeros.
    gcry_md_hd_t hash = nullptr;
};

CBlake2b::CBlake2b(std::size_t digestSize) : state_(std::make_unique<State>()), digestSize_(digestSize)
{
    const int algorithm = DigestAlgorithm(digestSize);
    if (Start() && algorithm) gcry_md_open(&state_->hash, algorithm, 0);
}

CBlake2b::~CBlake2b()
{
    if (state_->hash) gcry_md_close(state_->hash);
}

void CBlake2b::Add(const uint8_t* bytes, std::size_t count)
{
    if (state_->hash) gcry_md_write(state_->hash, bytes, count);
}

void CBlake2b::Finish(uint8_t* digest)
{
    // Without a digest the signature cannot match: zeros say "does not match".
    const unsigned char* result = state_->hash ? gcry_md_read(state_->hash, 0) : nullptr;
    // gcry_md_read finalises the hash and returns a pointer into the handle, so the bytes are
    // copied out before the destructor closes it.
    if (result)
        std::memcpy(digest, result, digestSize_);
    else
        std::memset(digest, 0, digestSize_);
}

struct CSha256::State {
    gcry_md_hd_t hash = nullptr;
};

CSha256::CSha256() : state_(std::make_unique<State>())
{
    if (Start()) gcry_md_open(&state_->hash, GCRY_MD_SHA256, 0);
}

CSha256::~CSha256()
{
    if (state_->hash) gcry_md_close(state_->hash);
}

void CSha256::Add(const uint8_t* bytes, std::size_t count)
{
    if (state_->hash) gcry_md_write(state_->hash, bytes, count);
}

void CSha256::Finish(uint8_t* digest)
{
    const unsigned char* result = state_->hash ? gcry_md_read(state_->hash, 0) : nullptr;
    if (result)
        std::memcpy(digest, result, DigestSize);
    else
        std::memset(digest, 0, DigestSize);
}

bool Scrypt(uint8_t* out, std::size_t outSize, const std::string& password, const uint8_t* salt, uint64_t opsLimit,
            std::size_t memLimit)
{
    // The upper limits also bound the work: with them logN is at most 20, so N fits the int passed
    // below.
    if (!Start() || opsLimit > ScryptOpsLimitMax || memLimit > ScryptMemLimitMax) return false;
    unsigned logN = 0;
    uint32_t r = 0, p = 0;
    PickScryptParameters(opsLimit, memLimit, logN, r, p);
    // libgcrypt's scrypt has r = 8, which is all libsodium ever picks.
    if (r != 8 || p == 0) return false;
    // For scrypt, libgcrypt takes N in the subalgorithm argument and p in the iteration count.
    return gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_SCRYPT, int(1u << logN), salt, ScryptSaltSize, p,
                           outSize, out) == 0;
}

bool DecodeBase64(const char* text, std::size_t length, uint8_t* out, std::size_t size)
{
    // Strict, as libsodium's original variant: whole quads, the padding it
    // needs and no more, and no bits set past the last byte.
    if (length != (size + 2) / 3 * 4) return false;
    // The length test fixes the text size in advance: 32 bytes need (32 + 2) / 3 * 4 = 44
    // characters.
    std::size_t written = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + std::size_t(k)];
            // Padding counts only as the third or fourth character of the last quad; elsewhere '='
            // falls through to ValueOf and is refused.
            if (c == '=' && i + 4 == length && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding) return false;  // nothing after '='
            v[k] = ValueOf(c);
            if (v[k] < 0) return false;
        }
        const uint32_t quad = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        const int bytes = 3 - padding;
        // Text of the right length may carry too little padding: 44 characters without '=' would
        // give 33 bytes for a size of 32. This stops before writing past out.
        if (written + std::size_t(bytes) > size) return false;
        // "QQ==" gives the quad 0x410000 and passes as the byte 0x41; "QR==" gives 0x411000, whose
        // leftover bits are set, and is refused. So one byte string has a single accepted
        // spelling.
        if ((padding == 1 && (quad & 0xFF)) || (padding == 2 && (quad & 0xFFFF))) return false;
        for (int k = 0; k < bytes; ++k) out[written++] = uint8_t(quad >> (16 - 8 * k));
    }
    // Too much padding ends up here, with fewer bytes written than size.
    return written == size;
}

std::string EncodeBase64(const uint8_t* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = size - i < 3 ? size - i : 3;
        uint32_t quad = uint32_t(bytes[i]) << 16;
        if (n > 1) quad |= uint32_t(bytes[i + 1]) << 8;
        if (n > 2) quad |= bytes[i + 2];
        // n bytes fill n + 1 characters and the rest is padding: the single byte 0x41 becomes
        // "QQ==".
        for (std::size_t k = 0; k < 4; ++k) text += k <= n ? Alphabet[(quad >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

void Wipe(void* bytes, std::size_t size)
{
    // Writes through a volatile pointer count as observable, so they stay even when the buffer is
    // not read again.
    volatile uint8_t* at = static_cast<volatile uint8_t*>(bytes);
    while (size--) *at++ = 0;
}

bool EqualInConstantTime(const void* a, const void* b, std::size_t size)
{
    const volatile uint8_t* x = static_cast<const volatile uint8_t*>(a);
    const volatile uint8_t* y = static_cast<const volatile uint8_t*>(b);
    uint8_t difference = 0;
    // Differences are gathered without leaving early, so the running time does not tell where the
    // first one lies.
    for (std::size_t i = 0; i < size; ++i) difference |= uint8_t(x[i] ^ y[i]);
    return difference == 0;
}

}  // namespace signature_crypto
