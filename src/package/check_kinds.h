// What a row's checkKind means, in one table: the check value computed over
// the image before it is sent, the bits of checkValue that count, what the
// target is asked after writing in each check mode, and what its answer to an
// information request proves. Everything that decides by kind reads this table.
//
// Results: table entries; a kind outside the table reads as refused.
#pragma once
#include <array>
#include <cstdint>

#include "package/package_format.h"

// The check value of the image file, computed on the tool's side.
enum ImageDigest : uint8_t {
    DigestNone,     // refused kind: the image is never written
    DigestByteSum,  // ImageByteSum
    DigestCrc32,    // ImageCrc32, the word-wise CRC
};

// What the target's answer to an information request (its slot value) proves.
enum TargetCheck : uint8_t {
    TargetCheckNone,    // nothing: the kind has no check on the target
    TargetCheckValue,   // the target's check value, compared under the row's mask
    TargetCheckOkMark,  // the letters O and K in the upper half
};

// The check after the image is written.
enum PostWriteStep : uint8_t {
    PostWriteFail,         // a refused kind never gets this far; if it does, the row fails
    PostWriteReadBack,     // VerifyByReadBack
    PostWriteTargetValue,  // CheckSumOnTarget
    PostWriteOkMark,       // CheckTargetOk
    PostWriteNone,         // no check: success
};

struct CheckKindRule {
    ImageDigest digest;
    uint32_t compareMask;  // bits of checkValue compared, on the image and on the target
    TargetCheck targetCheck;
    PostWriteStep afterVerify;  // checkMode Verify
    PostWriteStep afterSum;     // checkMode Sum
};

constexpr uint32_t CompareLow16 = 0x0000FFFFu;
constexpr uint32_t CompareAll32 = 0xFFFFFFFFu;

// Indexed by checkKind 0..7; kinds above 7 are refused like 0 (CheckKindRuleOf).
constexpr std::array<CheckKindRule, 8> CheckKindTable{{
    /* 0 */ {DigestNone, 0, TargetCheckNone, PostWriteFail, PostWriteFail},
    /* 1 */ {DigestByteSum, CompareLow16, TargetCheckValue, PostWriteReadBack, PostWriteTargetValue},
    /* 2 */ {DigestCrc32, CompareAll32, TargetCheckValue, PostWriteReadBack, PostWriteTargetValue},
    /* 3 */ {DigestNone, 0, TargetCheckNone, PostWriteFail, PostWriteFail},
    /* 4 */ {DigestByteSum, CompareLow16, TargetCheckValue, PostWriteTargetValue, PostWriteTargetValue},
    // The image carries the word CRC; the target is asked for it and all 32
    // bits are compared, whatever the check mode.
    /* 5 */ {DigestCrc32, CompareAll32, TargetCheckValue, PostWriteTargetValue, PostWriteTargetValue},
    /* 6 */ {DigestByteSum, CompareLow16, TargetCheckOkMark, PostWriteOkMark, PostWriteOkMark},
    /* 7 */ {DigestByteSum, CompareLow16, TargetCheckNone, PostWriteNone, PostWriteNone},
}};

static_assert(CheckKindTable[CheckByteSumVerifyOrSum].afterVerify == PostWriteReadBack);
static_assert(CheckKindTable[CheckCrcVerifyOrSum].digest == DigestCrc32);
static_assert(CheckKindTable[CheckRefused].digest == DigestNone);
static_assert(CheckKindTable[CheckByteSumTarget].afterVerify == PostWriteTargetValue);
static_assert(CheckKindTable[CheckCrcNone].compareMask == CompareAll32);
static_assert(CheckKindTable[CheckByteSumOk].targetCheck == TargetCheckOkMark);
static_assert(CheckKindTable[CheckByteSumNone].afterSum == PostWriteNone);

[[nodiscard]] constexpr const CheckKindRule& CheckKindRuleOf(uint8_t checkKind)
{
    return checkKind < CheckKindTable.size() ? CheckKindTable[checkKind] : CheckKindTable[0];
}

// The post-write step for a kind under the check mode Verify (true) or Sum (false).
[[nodiscard]] constexpr PostWriteStep PostWriteStepOf(uint8_t checkKind, bool verifyMode)
{
    const CheckKindRule& rule = CheckKindRuleOf(checkKind);
    return verifyMode ? rule.afterVerify : rule.afterSum;
}

// A computed or reported value against the row's checkValue, under the kind's
// mask; a refused kind matches nothing.
[[nodiscard]] constexpr bool CheckValueMatches(uint8_t checkKind, uint32_t value, uint32_t checkValue)
{
    const CheckKindRule& rule = CheckKindRuleOf(checkKind);
    return rule.digest != DigestNone && (value & rule.compareMask) == (checkValue & rule.compareMask);
}
