/*
 * Converts minisign public keys and signature files between their text form and structs. Both
 * parsers split the text into lines, decode base64 into a fixed-size blob and cut it into
 * algorithm, key ID and payload; SignatureFileText does the reverse for signatures. Only the
 * format is judged here: no signature is verified against a key. A parser that returns 0 leaves
 * its reason in problem, worded to follow the name of the file.
 */
#include "package/minisign_format.h"
#include "package/signature_crypto.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char AlgorithmEd[2] = {'E', 'd'};  // public keys and legacy signatures
constexpr char AlgorithmED[2] = {'E', 'D'};  // prehashed signatures
constexpr std::size_t AlgorithmSize = 2;
// In minisign's layout this is 2 + 8 + 32 = 42 bytes, and the signature blob below is 2 + 8 + 64 =
// 74.
constexpr std::size_t PublicKeyBlobSize = AlgorithmSize + KeyIdSize + PublicKeySize;
constexpr std::size_t SignatureBlobSize = AlgorithmSize + KeyIdSize + SignatureSize;

// Lines split at LF; a CR before the LF is dropped, as a file edited on
// another system may carry one.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final LF adds no empty line: "a\r\nb\n" gives "a" and "b", while "a\n\n" gives "a" and an
    // empty line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// rfind limited to position 0 tests the start only, without searching the rest of the text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Exactly size bytes of base64 (with padding), nothing else.
bool DecodeBase64(const std::string& line, uint8_t* out, std::size_t size)
{
    // The crypto library has to be started before it decodes; if that fails, the caller reports
    // the line as bad base64.
    if (!signature_crypto::Start()) return false;
    return signature_crypto::DecodeBase64(line.data(), line.size(), out, size);
}

std::string EncodeBase64(const uint8_t* bytes, std::size_t size) { return signature_crypto::EncodeBase64(bytes, size); }

}  // namespace

std::string KeyIdText(const KeyId& keyId)
{
    uint64_t number = 0;
    // The ID is stored little-endian, so the loop runs from the last byte down. Bytes 34 12
    // followed by zeros give "1234"; leading zeros are not printed.
    for (std::size_t i = KeyIdSize; i-- > 0;) number = (number << 8) | keyId[i];
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIX64, number);
    return text;
}

int ParsePublicKey(const std::string& text, MinisignPublicKey& key, std::string& problem)
{
    std::vector<std::string> lines = SplitLines(text);
    std::size_t n = 0;
    // The comment line is optional, so a bare key line is accepted as well.
    if (n < lines.size() && StartsWith(lines[n], "untrusted comment:")) ++n;
    if (n >= lines.size() || lines[n].empty()) {
        problem = "it holds no key line";
        return 0;
    }
    uint8_t blob[PublicKeyBlobSize];
    if (!DecodeBase64(lines[n], blob, sizeof blob)) {
        problem = "its key line is not a base64 minisign public key";
        return 0;
    }
    // Keys carry Ed even when they are used with prehashed signatures; ED is a mark for signatures
    // only.
    if (std::memcmp(blob, AlgorithmEd, AlgorithmSize) != 0) {
        problem = "its key is not an Ed25519 key";
        return 0;
    }
    std::memcpy(key.keyId.data(), blob + AlgorithmSize, KeyIdSize);
    std::memcpy(key.key.data(), blob + AlgorithmSize + KeyIdSize, PublicKeySize);
    // Blank lines may follow the key, but any other text is refused. The key is already filled in
    // at this point, so the caller may use it only after a return of 1.
    for (std::size_t i = n + 1; i < lines.size(); ++i) {
        if (!lines[i].empty()) {
            problem = "it holds more than one key line";
            return 0;
        }
    }
    return 1;
}

int ParseSignature(const std::string& text, MinisignSignature& signature, std::string& problem)
{
    std::vector<std::string> lines = SplitLines(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Blank lines at the end have been dropped, but one between the others still counts and makes
    // the total wrong.
    if (lines.size() != 4) {
        problem = "it has " + std::to_string(lines.size()) + " lines, a minisign signature has 4";
        return 0;
    }
    if (!StartsWith(lines[0], UntrustedCommentPrefix)) {
        problem = "line 1 does not start with \"untrusted comment: \"";
        return 0;
    }
    uint8_t blob[SignatureBlobSize];
    if (!DecodeBase64(lines[1], blob, sizeof blob)) {
        problem = "line 2 is not a base64 minisign signature";
        return 0;
    }
    // The two marks differ only in the case of the second letter, so the comparison must be exact.
    // The result tells the verifier whether the signature covers the file itself or its hash.
    if (std::memcmp(blob, AlgorithmED, AlgorithmSize) == 0) {
        signature.algorithm = SignatureAlgorithm::Prehashed;
    } else if (std::memcmp(blob, AlgorithmEd, AlgorithmSize) == 0) {
        signature.algorithm = SignatureAlgorithm::Legacy;
    } else {
        problem = "its algorithm is neither Ed nor ED";
        return 0;
    }
    if (!StartsWith(lines[2], TrustedCommentPrefix)) {
        problem = "line 3 does not start with \"trusted comment: \"";
        return 0;
    }
    // The text is kept byte for byte after the prefix, trailing blanks included, because in
    // minisign the comment signature covers it.
    std::string comment = lines[2].substr(std::strlen(TrustedCommentPrefix));
    if (comment.size() > TrustedCommentMaxBytes) {
        problem = "its trusted comment is longer than " + std::to_string(TrustedCommentMaxBytes) + " bytes";
        return 0;
    }
    // This decodes straight into the result, and algorithm is set by now too, so after a return of
    // 0 the struct may be partly filled.
    if (!DecodeBase64(lines[3], signature.commentSignature.data(), SignatureSize)) {
        problem = "line 4 is not a base64 comment signature";
        return 0;
    }
    // The blob's key ID and signature are copied only once every line has passed.
    std::memcpy(signature.keyId.data(), blob + AlgorithmSize, KeyIdSize);
    std::memcpy(signature.signature.data(), blob + AlgorithmSize + KeyIdSize, SignatureSize);
    signature.untrustedComment = lines[0].substr(std::strlen(UntrustedCommentPrefix));
    signature.trustedComment = comment;
    return 1;
}

// Writes the four lines that ParseSignature reads, with the blob parts in the same order. Neither
// comment may contain an LF: it would add a line, and the parser would refuse the file.
std::string SignatureFileText(const MinisignSignature& signature)
{
    uint8_t blob[SignatureBlobSize];
    std::memcpy(blob, signature.algorithm == SignatureAlgorithm::Prehashed ? AlgorithmED : AlgorithmEd, AlgorithmSize);
    std::memcpy(blob + AlgorithmSize, signature.keyId.data(), KeyIdSize);
    std::memcpy(blob + AlgorithmSize + KeyIdSize, signature.signature.data(), SignatureSize);
    return std::string(UntrustedCommentPrefix) + signature.untrustedComment + "\n" + EncodeBase64(blob, sizeof blob) +
           "\n" + TrustedCommentPrefix + signature.trustedComment + "\n" +
           EncodeBase64(signature.commentSignature.data(), SignatureSize) + "\n";
}
