/*
 * Signs a package and writes the signature file next to it. SignPackage settles the trusted
 * comment, hashes the package with HashFile, unlocks the secret key, makes two signatures and
 * verifies the result before anything is written. The order matters: cheap checks come before the
 * password is asked for, and the output gets its final name only once it is complete. Failures end
 * in Fail, which prints the reason and returns the exit code.
 */
#include "package_sign.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "package/minisign_format.h"
#include "package/package_signature.h"
#include "package/signature_crypto.h"
#include "password_input.h"
#include "secret_key.h"
#include "platform/file_system.h"

namespace {

// The package is hashed piece by piece, so its size does not decide how much memory is needed.
constexpr std::size_t ReadChunk = 65536;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "kestrune-pack: %s\n", message.c_str());
    return 1;
}

std::string BaseName(const std::string& path)
{
    // "out/fw.bin" gives "fw.bin", and a path without a slash is returned whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DefaultTrustedComment(const std::string& packagePath)
{
    // The fields are separated by tabs. Only the file name goes in, so the signer's folders do not
    // end up in the signature.
    return "timestamp:" + std::to_string(static_cast<unsigned long>(std::time(nullptr))) +
           "\tfile:" + BaseName(packagePath) + "\thashed";
}

// BLAKE2b-512 of the whole file. 1/0.
int HashFile(const std::string& path, uint8_t (&digest)[PrehashSize])
{
    std::FILE* file = OpenFile(path, "rb");
    if (!file) return 0;
    signature_crypto::CBlake2b hash(PrehashSize);
    std::vector<uint8_t> chunk(ReadChunk);
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) hash.Add(chunk.data(), got);
    // fread returns 0 at the end of the file and on an error alike, so the error flag must be read
    // before the file is closed. The digest is filled in either case; only the return value tells
    // whether it covers the whole file.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    hash.Finish(digest);
    return failed ? 0 : 1;
}

}  // namespace

int SignPackage(const SignRequest& request)
{
    // Has to come before any hashing or signing, which need the library initialised.
    if (!signature_crypto::Start()) return Fail("the signature library cannot start");
    const std::string comment =
        request.trustedComment.empty() ? DefaultTrustedComment(request.packagePath) : request.trustedComment;
    // The default comment is tested too, since a file name may itself contain a line break. A
    // second line would break the line-based signature file.
    if (comment.find_first_of("\r\n") != std::string::npos || comment.size() > TrustedCommentMaxBytes)
        return Fail("the trusted comment must be one line of at most " + std::to_string(TrustedCommentMaxBytes) +
                    " bytes");

    uint8_t digest[PrehashSize];
    // Done before the key is loaded, so an unreadable package fails without a password prompt.
    if (!HashFile(request.packagePath, digest)) return Fail("cannot read " + request.packagePath);

    CSecretKey key;
    std::string problem;
    if (!key.Load(request.secretKeyPath, PasswordFrom(request.passwordFile, request.secretKeyPath), problem))
        return Fail(problem);

    MinisignSignature signature;
    signature.algorithm = SignatureAlgorithm::Prehashed;
    signature.keyId = key.Id();
    signature.untrustedComment = DefaultSignatureComment;
    signature.trustedComment = comment;
    // The prehashed form signs the 64-byte digest, not the package bytes.
    signature_crypto::Sign(signature.signature.data(), digest, sizeof digest, key.Key());
    // The second signature covers the first one followed by the comment, so a comment cannot be
    // moved to another signature. A comment of 40 bytes gives 64 + 40 = 104 signed bytes.
    std::vector<uint8_t> commented(signature.signature.begin(), signature.signature.end());
    commented.insert(commented.end(), comment.begin(), comment.end());
    signature_crypto::Sign(signature.commentSignature.data(), commented.data(), commented.size(), key.Key());

    // The file may have changed while the key was unlocked: check what was signed against it now.
    std::string reason;
    if (!VerifyFileSignature(request.packagePath, signature, key.PublicKey(), reason))
        return Fail(request.packagePath + " changed while it was signed; nothing written");

    // Written beside the output and renamed at the end, so a failure leaves no half signature.
    const std::string path = SignatureFilePath(request.packagePath);
    const std::string temporary = path + ".part";
    const std::string text = SignatureFileText(signature);
    std::FILE* out = OpenFile(temporary, "wb");
    if (!out) return Fail("cannot create " + temporary);
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here after a
    // successful fwrite.
    if (std::fclose(out) != 0) ok = false;
    if (!ok || MoveIntoPlace(temporary, path) != 0) {
        std::remove(temporary.c_str());
        return Fail("cannot write " + path);
    }
    std::printf("%s: signed by key %s\n", path.c_str(), KeyIdText(key.Id()).c_str());
    return 0;
}
