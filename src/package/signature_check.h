// The loader's signature check: before the package is read, its signature
// file and key; while it is read, every byte the loader takes; at the end,
// the verdict over exactly those bytes.
//
// Results: 1 success, 0 failure with Reason() set; Begin, which has three
// outcomes, a SignatureStart; Wrap the stream or nullptr.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "package/package_signature.h"

struct SignaturePolicy {
    std::string trustedKeysFolder;  // empty: DefaultTrustedKeysFolder()
    bool required = false;          // no trusted keys is a refusal, not "check off"
    bool sayWhenOff = true;         // a status line when the package loads unchecked
};

enum SignatureStart {
    SignatureOff,      // no trusted keys: the package loads unchecked
    SignatureReady,    // signature and key found; the bytes are to be checked
    SignatureRefused,  // Reason() says why
};

class CSignatureCheck {
public:
    explicit CSignatureCheck(SignaturePolicy policy);

    [[nodiscard]] SignatureStart Begin(const std::string& packagePath);
    // The package stream whose bytes are checked; takes ownership of file.
    // nullptr when it cannot be made (file is closed then).
    [[nodiscard]] std::FILE* Wrap(std::FILE* file);
    // Reads the stream to its end and checks the signature over every byte
    // read through it. 1, or 0 with Reason().
    [[nodiscard]] int Finish(std::FILE* stream);

    [[nodiscard]] const std::string& Folder() const { return folder_; }
    [[nodiscard]] const std::string& Reason() const { return reason_; }
    [[nodiscard]] const MinisignSignature& Signature() const { return signature_; }

private:
    SignaturePolicy policy_;
    std::string folder_;
    std::string reason_;
    MinisignSignature signature_;
    MinisignPublicKey key_;
    std::unique_ptr<CSignedBytes> bytes_;
};
