// LinkTraits: what the protocol engine and the update sequences need to know
// about a kind of link, so that they never ask which kind it is. A new kind of
// link brings its own traits here.
#pragma once
#include <cstdint>

#include "link/link_address.h"

// How the engine words the status texts of its block transfers.
enum LinkWording : uint8_t { WordingSerial = 0, WordingNetwork = 1 };

struct LinkTraits {
    // The addresses it opens.
    LinkKind kind;
    // Stale bytes stay in the line's queues: purge them before 'C', 'I' and 'U'.
    bool purgesBeforeCommand;
    // A missing or bad data frame of a read-back comes again only when asked with 'N'.
    bool nakAsksResend;
    // The line runs at a speed set per target ('U', then a reopen at the new
    // speed); the text channel is the same line at 9600 bps, the frame channel
    // the same line at the connect speed, so one stays open until the next
    // Open replaces it.
    bool hasLineSpeed;
    // A route hop changes only the product's routing; the connection stays.
    bool keepsConnectionAcrossHop;
    // How an 'X' frame names this link to the product.
    uint8_t routeLinkByte;
    // The 'L' answer wait in seconds; the product takes longer on a serial line.
    uint32_t declareAnswerSeconds;
    LinkWording wording;
};

constexpr LinkTraits SerialLinkTraits{
    .kind = LinkSerial,
    .purgesBeforeCommand = true,
    .nakAsksResend = false,
    .hasLineSpeed = true,
    .keepsConnectionAcrossHop = false,
    .routeLinkByte = 0,
    .declareAnswerSeconds = 10,
    .wording = WordingSerial,
};

constexpr LinkTraits TcpLinkTraits{
    .kind = LinkTcp,
    .purgesBeforeCommand = false,
    .nakAsksResend = true,
    .hasLineSpeed = false,
    .keepsConnectionAcrossHop = true,
    .routeLinkByte = 1,
    .declareAnswerSeconds = 5,
    .wording = WordingNetwork,
};
