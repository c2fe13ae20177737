// kestrune-pack sign: writes PACKAGE.bin.minisig, a prehashed minisign
// signature of the whole package, as `minisign -S -m PACKAGE.bin` does.
#pragma once
#include <string>

struct SignRequest {
    std::string packagePath;
    std::string secretKeyPath;
    std::string passwordFile;    // empty: prompt on the terminal if the key is encrypted
    std::string trustedComment;  // empty: minisign's "timestamp:<t>\tfile:<name>\thashed"
};

// 0 when the signature is written (and checks out), 1 otherwise (message on stderr).
int SignPackage(const SignRequest& request);
