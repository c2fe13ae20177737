/*
 * Decides whether a package's bytes were signed by a key from the trusted folder. The keys are
 * loaded first, the signature file is parsed, and its key id selects the key to check against. The
 * package bytes then go through CSignedBytes in file order, and its verdict is asked for after the
 * last one; VerifyFileSignature does this for a whole file. The trusted comment has a signature of
 * its own and is checked separately. Failures return 0, mostly with a reason worded to follow the
 * package's name.
 */
#include "package/package_signature.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"
#include "platform/program_folder.h"
#include "platform/regular_file.h"

namespace {

constexpr std::size_t PublicKeyFileMaxBytes = 4096;
constexpr std::size_t ReadChunk = 65536;

// An empty folder stays empty, since adding a separator would turn a relative path into one from
// the root.
std::string WithSlash(const std::string& folder)
{
    return folder.empty() || EndsWithSeparator(folder) ? folder : folder + SeparatorFor(folder);
}

}  // namespace

std::string DefaultTrustedKeysFolder()
{
    const std::string folder = ProgramFolder();
    return folder + "trusted-keys" + SeparatorFor(folder);
}

// Success with an empty list means there are no keys, which is different from failure. On failure
// the list is empty too, so callers must look at the result and not at the size.
int LoadTrustedKeys(const std::string& folder, std::vector<TrustedKey>& keys, std::string& problem)
{
    keys.clear();
    std::vector<std::string> names;
    if (const int error = ListFolder(folder, names)) {
        // No folder: no keys. A link named trusted-keys that leads nowhere is
        // a folder that was meant to be there, not its absence.
        if (error == ENOENT && !IsLinkToNothing(folder)) return 1;
        problem = "the trusted key folder " + folder + " cannot be read (" +
                  (error == ENOENT ? std::string("it is a symbolic link to nothing") : std::strerror(error)) + ")";
        return 0;
    }
    // Every entry counts, dot-files too: a key folder holding anything but
    // keys must never read as one without keys, which would turn the check off.
    std::sort(names.begin(), names.end());

    // One bad entry fails the whole folder. The sorted order settles which file is named in the
    // problem and, when two keys share an id, which one FindTrustedKey returns.
    for (const std::string& name : names) {
        const std::string path = WithSlash(folder) + name;
        std::string text;
        std::string why = NotARegularFile(path);
        TrustedKey trusted;
        trusted.file = path;
        bool parsed = false;
        if (why.empty()) {
            std::string reason;
            switch (ReadSmallRegularFile(path, PublicKeyFileMaxBytes, text, reason)) {
            case SmallFileRead::Read: parsed = ParsePublicKey(text, trusted.key, why); break;
            case SmallFileRead::Unreadable: why = "it cannot be read (" + reason + ")"; break;
            case SmallFileRead::TooLarge: why = "it is too large"; break;
            }
        }
        if (!parsed) {
            problem = "the trusted key file " + path + " is not a minisign public key: " + why;
            // Keys read before the bad file are dropped, so no caller can go on with part of the
            // folder.
            keys.clear();
            return 0;
        }
        keys.push_back(trusted);
    }
    return 1;
}

// The id only selects a key and proves nothing by itself. The pointer leads into the caller's
// vector and is good only while that vector stays unchanged.
const TrustedKey* FindTrustedKey(const std::vector<TrustedKey>& keys, const KeyId& keyId)
{
    for (const TrustedKey& trusted : keys)
        if (trusted.key.keyId == keyId) return &trusted;
    return nullptr;
}

int ReadSignatureFile(const std::string& path, MinisignSignature& signature, std::string& reason)
{
    std::string text;
    std::string why;
    const SmallFileRead read = ReadSmallRegularFile(path, SignatureFileMaxBytes, text, why);
    if (read == SmallFileRead::Unreadable) {
        // This relies on the errno left by ReadSmallRegularFile, so no call that might change it
        // may be put in between.
        reason = errno == ENOENT ? "it has no signature file " + path
                                 : "its signature file " + path + " cannot be read (" + why + ")";
        return 0;
    }
    std::string problem;
    bool parsed = false;
    if (read == SmallFileRead::TooLarge)
        problem = "it is larger than " + std::to_string(SignatureFileMaxBytes) + " bytes";
    else
        parsed = ParseSignature(text, signature, problem);
    if (!parsed) {
        reason = "its signature file " + path + " is malformed: " + problem;
        return 0;
    }
    return 1;
}

// The signed message is the 64 signature bytes followed by the comment, so a 5-byte comment makes
// 69 bytes. This ties the comment to that one signature, but says nothing about the package's
// bytes.
int VerifyTrustedComment(const MinisignSignature& signature, const MinisignPublicKey& key)
{
    std::vector<uint8_t> signed_(signature.signature.begin(), signature.signature.end());
    signed_.insert(signed_.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    return signature_crypto::Verify(signature.commentSignature.data(), signed_.data(), signed_.size(), key.key.data())
               ? 1
               : 0;
}

CSignedBytes::CSignedBytes(SignatureAlgorithm algorithm) : algorithm_(algorithm), hash_(PrehashSize)
{
    if (!signature_crypto::Start()) tooLarge_ = true;  // no library, no verdict but "does not match"
}

void CSignedBytes::Add(const uint8_t* bytes, std::size_t count)
{
    length_ += count;
    if (algorithm_ == SignatureAlgorithm::Prehashed) {
        hash_.Add(bytes, count);
        return;
    }
    if (tooLarge_) return;
    // Tested before the bytes are added, so the buffer never grows past the limit; a message of
    // exactly that size is still taken. Once tooLarge_ is set, later calls add nothing, so a tail
    // can't be mistaken for the whole message.
    if (message_.size() + count > LegacyMessageMaxBytes) {
        tooLarge_ = true;
        message_.clear();
        message_.shrink_to_fit();
        return;
    }
    message_.insert(message_.end(), bytes, bytes + count);
}

int CSignedBytes::Verify(const MinisignSignature& signature, const MinisignPublicKey& key, std::string& reason)
{
    int ok = 0;
    // The algorithm given to the constructor decides here, not the one in the signature passed in,
    // so both must come from the same signature.
    if (algorithm_ == SignatureAlgorithm::Prehashed) {
        uint8_t digest[PrehashSize];
        hash_.Finish(digest);
        ok = signature_crypto::Verify(signature.signature.data(), digest, sizeof digest, key.key.data());
    } else if (tooLarge_) {
        reason = "its legacy (Ed) signature covers at most " + std::to_string(LegacyMessageMaxBytes) +
                 " bytes; sign it prehashed (minisign's default)";
        return 0;
    } else {
        ok = signature_crypto::Verify(signature.signature.data(), message_.data(), message_.size(), key.key.data());
    }
    if (!ok) {
        reason = "its bytes do not match the signature by key " + KeyIdText(key.keyId) +
                 " (the package was changed after signing, or the signature is another file's)";
    }
    return ok ? 1 : 0;
}

int VerifyFileSignature(const std::string& path, const MinisignSignature& signature, const MinisignPublicKey& key,
                        std::string& reason)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        reason = "it cannot be opened (" + std::string(std::strerror(errno)) + ")";
        return 0;
    }
    CSignedBytes bytes(signature.algorithm);
    std::vector<uint8_t> chunk(ReadChunk);
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) bytes.Add(chunk.data(), got);
    // fread returns 0 at the end and on an error alike, so the stream is asked before it is
    // closed. Without this a read that broke off would be reported as a changed package.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        reason = "it cannot be read to its end";
        return 0;
    }
    return bytes.Verify(signature, key, reason);
}

std::string SignedPackageText(const std::string& keyIdText, const std::string& trustedComment)
{
    return "Signed by key " + keyIdText + ": " + trustedComment;
}
