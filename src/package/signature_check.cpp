/*
 * Runs the check around the loader's read: Begin settles the signature and its key before any
 * package byte is taken, Wrap taps the stream so that what is read also goes into bytes_, and
 * Finish drains the rest and asks bytes_ for the verdict. Wrap and Finish need a Begin that
 * returned SignatureReady, since only that path creates bytes_.
 */
#include "package/signature_check.h"

#include "platform/hashing_stream.h"

CSignatureCheck::CSignatureCheck(SignaturePolicy policy)
    : policy_(std::move(policy)),
      folder_(policy_.trustedKeysFolder.empty() ? DefaultTrustedKeysFolder() : policy_.trustedKeysFolder)
{
}

SignatureStart CSignatureCheck::Begin(const std::string& packagePath)
{
    std::vector<TrustedKey> keys;
    if (!LoadTrustedKeys(folder_, keys, reason_)) return SignatureRefused;
    if (keys.empty()) {
        if (!policy_.required) return SignatureOff;
        reason_ = "a signed package is required, but there are no trusted keys in " + folder_;
        return SignatureRefused;
    }
    if (!ReadSignatureFile(SignatureFilePath(packagePath), signature_, reason_)) return SignatureRefused;
    const TrustedKey* trusted = FindTrustedKey(keys, signature_.keyId);
    if (!trusted) {
        reason_ = "it is signed by key " + KeyIdText(signature_.keyId) + ", which is not among the trusted keys in " +
                  folder_;
        return SignatureRefused;
    }
    // Copied, because trusted points into the local keys, which end with Begin, while Finish still
    // needs the key.
    key_ = trusted->key;
    if (!VerifyTrustedComment(signature_, key_)) {
        reason_ = "the trusted comment of " + SignatureFilePath(packagePath) +
                  " does not match its signature (the comment was changed)";
        return SignatureRefused;
    }
    bytes_ = std::make_unique<CSignedBytes>(signature_.algorithm);
    return SignatureReady;
}

std::FILE* CSignatureCheck::Wrap(std::FILE* file)
{
    // The callback holds a bare pointer, so the stream must not be read once this object is gone
    // or a later Begin has replaced bytes_.
    CSignedBytes* bytes = bytes_.get();
    return OpenHashingStream(file, [bytes](const uint8_t* data, std::size_t count) { bytes->Add(data, count); });
}

int CSignatureCheck::Finish(std::FILE* stream)
{
    // The signature covers the whole file, also what follows the last image.
    char chunk[16384];
    while (std::fread(chunk, 1, sizeof chunk, stream) > 0) {
    }
    if (std::ferror(stream)) {
        reason_ = "it cannot be read to its end";
        return 0;
    }
    return bytes_->Verify(signature_, key_, reason_);
}
