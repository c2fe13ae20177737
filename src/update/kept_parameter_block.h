// A parameter block that is kept because the run that read it did not write
// it back. The block stays in parameter.bin; the mark beside it
// (parameter.pending, key=value lines) holds what a restore needs and what
// the operator must be told: where the block goes, which product it came
// from and over which link, and when.
#pragma once
#include <cstdint>
#include <string>

#include "link/serial_device_identity.h"

struct KeptBlockMark {
    uint32_t startAddress = 0;
    uint32_t endAddress = 0;  // inclusive
    uint32_t size = 0;        // bytes in parameter.bin
    uint32_t checksum = 0;    // CRC-32 of parameter.bin
    std::string link;         // "rs232c" or "ethernet"
    std::string source;       // "COM1", or "192.168.0.1:5000" (address and frame port)
    std::string device;       // serial: the device the port opened ("/dev/ttyS0"); empty over Ethernet
    // Serial: what that device was when the block was read. Marks of older
    // versions have none; their port is compared by its name.
    bool identityRecorded = false;
    SerialDeviceIdentity identity;
    std::string modelCode;    // the product's model code, four hex digits
    // How the package reaches the product, for a restore without a package:
    uint32_t infoSlots = 0;    // slots of target 01's 'I' answer
    uint32_t connectBaud = 0;  // baud index of the serial frame channel after a reboot
    std::string time;          // local time the block was read, "YYYY-MM-DD HH:MM:SS"
};

// A kept block found in a work folder.
struct KeptBlock {
    std::string blockPath;  // parameter.bin
    std::string markPath;   // parameter.pending
    bool markParsed = false;
    KeptBlockMark mark;      // valid when markParsed
    std::string markError;   // why the mark does not parse
    std::string otherOwner;  // "user N" when the mark is not this user's, else empty
};

std::string FormatKeptBlockMark(const KeptBlockMark& mark);
// 1 with mark filled; 0 with error naming the first line or key at fault.
[[nodiscard]] int ParseKeptBlockMark(const std::string& text, KeptBlockMark& mark, std::string& error);

// Writes the mark and makes sure it reached the disk; 1, or 0 with the
// system's reason in *reason when one is given (nothing is left behind).
[[nodiscard]] int WriteKeptBlockMark(const std::string& markPath, const KeptBlockMark& mark,
                                     std::string* reason = nullptr);
// 1 when a mark lies in the work folder (block filled, parsed or with its
// error; a mark that is no regular file does not parse), 0 when none does.
[[nodiscard]] int FindKeptBlock(const std::string& workFolder, KeptBlock& block);

uint32_t BlockChecksum(const uint8_t* bytes, uint32_t count);
// The local time as the mark and the Kept folders write it.
std::string LocalTimeText();        // "YYYY-MM-DD HH:MM:SS"
std::string LocalTimeFolderName();  // "YYYYMMDD-HHMMSS"

struct ControllerState;
// Where the block was read, for people: "ethernet 127.0.5.1:5000",
// "rs232c COM1 (/dev/ttyS0)".
std::string KeptBlockOriginText(const KeptBlockMark& mark);
// Where a restore with these settings would write, in the same words.
std::string ChosenLinkText(const ControllerState& state);
// Empty when the chosen link and address are the ones the block was read
// over and from (the IP address, or the device the port leads to, by its
// identity when the block was read); else both, named. The product has no
// serial number: the address is the only sign of the unit the block belongs to.
std::string KeptBlockElsewhere(const KeptBlockMark& mark, const ControllerState& state);
// For a serial mark of an older version, which recorded no device identity:
// what a restore can only do with it (compare the port by its name); else empty.
std::string KeptBlockIdentityNote(const KeptBlockMark& mark);

// One line about a kept block for the operator: path, time and source.
std::string KeptBlockSummary(const KeptBlock& block);
// The ways out, named in every refusal.
extern const char* const KeptBlockWaysOut;
