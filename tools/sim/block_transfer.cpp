// Areas declared by 'L' and filled by 'P' (program) or 'D' (parameter)
// frames, and uploads requested by 'S'. A target takes the blocks of an area
// in order: phase 1 or a single 3 first, then 2 ... 3, each block starting
// where the previous one ended and staying inside the declared range. The
// first program block erases the declared area.
#include "product.h"

namespace {
std::string Target(int id) { return "t" + Id2(id); }
}  // namespace

// The request is checked before the target's Transfer is touched, so a refused 'L' leaves a
// transfer in progress as it was. An accepted one erases nothing yet: HandleBlock does that with
// the first 'P'.
void CProduct::HandleDeclare(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs)
{
    uint8_t id = f[2];
    uint8_t kind = f[3];
    uint16_t version = Be16(f.data() + 4);
    uint32_t start = Be32(f.data() + 6);
    uint32_t end = Be32(f.data() + 10);
    std::string range = Hex8(start) + "-" + Hex8(end);
    log_.Line(ch.name, "declare area " + std::to_string(kind) + " " + range + " version " + Hex8(version).substr(6));
    if (kind != 0 && kind != 2) {
        AnswerError(ch, 'L', id, 0xE4, "'L' area kind " + std::to_string(kind), nowMs);
        return;
    }
    if (kind == 2 && id != 1) {
        AnswerError(ch, 'L', id, 0xE4, "'L' of the parameter area to a target other than 01", nowMs);
        return;
    }
    // Both ends are inclusive, so a difference of 0xFFFFFF still passes, 16 MiB in all. The order
    // of start and end has to be tested as well, since the unsigned difference would wrap and
    // could look small.
    if (end < start || end - start >= 0x1000000u) {
        AnswerError(ch, 'L', id, 0xE4, "'L' range " + range, nowMs);
        return;
    }
    if (kind == 2 && start != parameterAddress_) {
        AnswerError(ch, 'L', id, 0xEE,
                    "'L' parameter area at " + Hex8(start) + ", the block lives at " + Hex8(parameterAddress_), nowMs);
        return;
    }
    Transfer& t = transfers_[id];
    // A fresh Transfer drops the staged bytes, the progress marks and lastBlock, so after a second
    // 'L' the blocks begin again at the start address.
    t = Transfer();
    t.declared = true;
    t.kind = kind;
    t.version = version;
    t.start = start;
    t.end = end;
    t.nextAddress = start;
    Answer(ch, 'L', {BuildFrame('A', id, {})}, nowMs, 0);
}

// Refusals come before any change to the transfer, so after one the same nextAddress is still
// expected and a corrected block can follow. Accepted program bytes go to flash_ at once, while
// parameter bytes wait in staged for the last block.
void CProduct::HandleBlock(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs)
{
    uint8_t letter = f[1];
    uint8_t id = f[2];
    uint8_t phase = f[3];
    uint32_t n = Be16(f.data() + 4);
    uint32_t address = Be32(f.data() + 6);
    const uint8_t* data = f.data() + 10;
    bool program = letter == 'P';
    uint8_t orderCode = program ? 0xED : 0xEE;  // ROM data / backup data writing error
    uint8_t rangeCode = program ? 0xEC : 0xEE;  // flash writing / backup data writing error
    Transfer& t = transfers_[id];

    if (!t.declared || t.kind != (program ? 0 : 2)) {
        AnswerError(ch, letter, id, orderCode, std::string(program ? "'P'" : "'D'") + " without an 'L' of its area",
                    nowMs);
        return;
    }
    // The tool sends a block again when our 'A' got lost: take it as done.
    if (!t.lastBlock.empty() && f == t.lastBlock) {
        log_.Line(ch.name, "repeat of the last block: answered again");
        Answer(ch, letter, {BuildFrame('A', id, {})}, nowMs, config_.targets[id].writeMs);
        return;
    }
    if (t.complete) {
        AnswerError(ch, letter, id, orderCode, "block after the last block", nowMs);
        return;
    }
    bool phaseOk = t.started ? (phase == 2 || phase == 3) : (phase == 1 || phase == 3);
    if (!phaseOk) {
        AnswerError(ch, letter, id, orderCode,
                    "phase " + std::to_string(phase) + (t.started ? " after the first block" : " as the first block"),
                    nowMs);
        return;
    }
    if (address != t.nextAddress) {
        AnswerError(ch, letter, id, orderCode, "block at " + Hex8(address) + ", expected " + Hex8(t.nextAddress),
                    nowMs);
        return;
    }
    uint32_t blockSize = program ? BlockSizeOf(id) : 1024u;
    if (n > blockSize) {
        AnswerError(ch, letter, id, orderCode,
                    "block of " + std::to_string(n) + " bytes, at most " + std::to_string(blockSize), nowMs);
        return;
    }
    // An empty block is accepted with phase 3, which lets the tool close an area whose bytes have
    // all arrived in earlier blocks.
    if (n == 0 && phase != 3) {
        AnswerError(ch, letter, id, orderCode, "empty block before the last", nowMs);
        return;
    }
    // The sum is made in 64 bits because it can pass the top of the address space: 0xFFFFFF00 plus
    // 0x200 bytes ends at 0x1000000FF, which 32 bits would cut to 0xFF and let through.
    if (n > 0 && uint64_t(address) + n - 1 > t.end) {
        AnswerError(ch, letter, id, rangeCode,
                    "block " + Hex8(address) + "+" + std::to_string(n) + " beyond the declared end " + Hex8(t.end),
                    nowMs);
        return;
    }
    uint32_t workMs = 0;
    if (program) {
        if (!t.started) {
            // The whole declared range is erased here, not just this block's part, so addresses
            // that no later block fills read 0xFF.
            flash_[id].Erase(t.start, t.end);
            if (id == 1 && config_.eraseClearsParameters) parameters_.assign(parameters_.size(), 0xFF);
            // This stays false until the last block has been handled, so CheckValue gives a kind 6
            // target the NG mark when its transfer is broken off.
            lastWriteComplete_[id] = false;
            workMs += config_.targets[id].eraseMs;
            log_.Event(ch.name, "erase " + Id2(id) + " " + Hex8(t.start) + "-" + Hex8(t.end));
        }
        const int failing = config_.faults.failedWrite;
        // The fault strikes the last block once per target: writeFailed_ remembers it, so a second
        // transfer of the same area is written in full. A setting of 0 matches whichever target
        // gets there.
        if (phase == 3 && !writeFailed_[id] && (failing == 0 || failing == id)) {
            // The product acknowledges a block its flash did not take.
            writeFailed_[id] = true;
            t.lostLastBlock = true;
            log_.Line(ch.name, "fault failed-write: last block " + Hex8(address) + " not written");
        } else {
            flash_[id].Write(address, data, n);
        }
        workMs += config_.targets[id].writeMs;
    } else {
        // Staging keeps the current parameters in force until phase 3 arrives; a transfer that
        // stops halfway changes nothing in parameters_.
        t.staged.insert(t.staged.end(), data, data + n);
    }
    t.started = true;
    t.nextAddress = address + n;
    // Kept for accepted blocks alone, so a refused block that is sent again goes through all the
    // checks once more.
    t.lastBlock = f;
    if (phase == 3) {
        t.complete = true;
        uint32_t count = t.nextAddress - t.start;
        // nextAddress is one past the last byte, hence the 1 taken off. Blocks of 1024 and 100
        // bytes from 0x1000 leave it at 0x1464: count is 1124 and the range ends at 0x1463. With
        // no bytes at all nothing is taken off.
        std::string range = Hex8(t.start) + "-" + Hex8(t.nextAddress - (count ? 1 : 0));
        if (program) {
            // The version was taken with the area, so it says new even when the write failed.
            versions_[id] = t.version;
            lastWriteComplete_[id] = !t.lostLastBlock;
            log_.Event(ch.name, "write " + Id2(id) + " " + range + " " + std::to_string(count) + " bytes version " +
                                    Hex8(t.version).substr(6) + (t.lostLastBlock ? " last block lost" : ""));
        } else {
            // The parameter area takes the length of what was sent, not of what was declared, and
            // a later 'S' returns that many bytes.
            parameters_ = t.staged;
            parameterAddress_ = t.start;
            log_.Event(ch.name, "parameters " + range + " " + std::to_string(count) + " bytes");
        }
    }
    Answer(ch, letter, {BuildFrame('A', id, {})}, nowMs, workMs);
}

// Cuts an area into data frames for the tool. An empty area still yields one frame without data,
// so the caller can count on frames[0].
std::vector<std::vector<uint8_t>> CProduct::UploadFrames(uint8_t letter, uint8_t target, uint32_t start,
                                                         const uint8_t* data, size_t n) const
{
    uint32_t block = letter == 'D' ? 1024u : BlockSizeOf(target);
    std::vector<std::vector<uint8_t>> frames;
    // Data that fits one frame goes out as phase 0, unlike a single block from the tool, which
    // carries phase 3.
    if (n <= block) {
        frames.push_back(BuildDataFrame(letter, target, 0, start, data, n));
        return frames;
    }
    for (size_t off = 0; off < n; off += block) {
        size_t len = std::min<size_t>(block, n - off);
        // With 1024-byte blocks, 2500 bytes become 1024 in phase 1, 1024 in phase 2 and 452 in
        // phase 3. The >= also marks the end when the size is an exact multiple: of 2048 bytes the
        // second frame is already phase 3.
        uint8_t phase = off == 0 ? 1 : (off + len >= n ? 3 : 2);
        frames.push_back(BuildDataFrame(letter, target, phase, start + static_cast<uint32_t>(off), data + off, len));
    }
    return frames;
}

void CProduct::HandleUploadRequest(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs)
{
    uint8_t id = f[2];
    uint8_t kind = f[3];
    uint32_t start = Be32(f.data() + 4);
    uint32_t end = Be32(f.data() + 8);
    std::vector<std::vector<uint8_t>> frames;
    if (kind == 0) {
        if (end < start || end - start >= 0x1000000u) {
            AnswerError(ch, 'S', id, 0xE4, "'S' range " + Hex8(start) + "-" + Hex8(end), nowMs);
            return;
        }
        std::vector<uint8_t> data(size_t(end - start) + 1);
        flash_[id].Read(start, data.size(), data.data());
        int bad = config_.faults.corruptReadback;
        if (bad == 0 || bad == id) {
            // The bit is flipped in the copy, so the flash keeps its true content and check values
            // are not affected. Ranges shorter than six bytes have their last byte altered
            // instead.
            data[std::min<size_t>(data.size() - 1, 5)] ^= 0x01;
            log_.Line(ch.name, "fault corrupt-readback: one byte altered");
        }
        frames = UploadFrames('P', id, start, data.data(), data.size());
        log_.Line(ch.name, "upload program " + Hex8(start) + "-" + Hex8(end) + " in " + std::to_string(frames.size()) +
                               " frames");
    } else if (kind == 2) {
        if (id != 1) {
            AnswerError(ch, 'S', id, 0xE4, "'S' of the parameter area to a target other than 01", nowMs);
            return;
        }
        // The requested range is not used for parameters: the whole block goes out from its own
        // address.
        frames = UploadFrames('D', id, parameterAddress_, parameters_.data(), parameters_.size());
        log_.Line(ch.name, "upload parameters " + Hex8(parameterAddress_) + " " + std::to_string(parameters_.size()) +
                               " bytes in " + std::to_string(frames.size()) + " frames");
    } else {
        AnswerError(ch, 'S', id, 0xE4, "'S' area kind " + std::to_string(kind), nowMs);
        return;
    }
    // A new request replaces an upload still in progress on this channel and starts again at frame
    // 0.
    ch.upload = Upload();
    ch.upload.active = true;
    ch.upload.target = id;
    ch.upload.frames = std::move(frames);
    ch.upload.sentAtMs = nowMs + config_.faults.answerDelayMs;
    // The first data frame leaves together with the 'A'. It is read from ch.upload because frames
    // has been moved from, and index stays at 0 until the tool acknowledges it.
    Answer(ch, 'S', {BuildFrame('A', id, {}), ch.upload.frames[0]}, nowMs, 0);
}

// Sends the frame at index without advancing, which serves both a repeat and the next frame; the
// caller must make sure index is still inside frames.
void CProduct::SendUploadFrame(CChannel& ch, uint64_t nowMs, uint8_t requestLetter)
{
    ch.upload.sentAtMs = nowMs + config_.faults.answerDelayMs;
    Answer(ch, requestLetter, {ch.upload.frames[ch.upload.index]}, nowMs, 0);
}

// Moves the upload on by one frame per acknowledgement. An 'N' repeats the current frame, and any
// other letter passed in here counts as an 'A'.
void CProduct::HandleUploadAnswer(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs)
{
    Upload& u = ch.upload;
    if (!u.active || f[2] != u.target) {
        log_.Line(ch.name, std::string("'") + char(f[1]) + "' with no data frame to answer: ignored");
        return;
    }
    if (f[1] == 'N') {
        log_.Line(ch.name, "'N': data frame " + std::to_string(u.index + 1) + " sent again");
        SendUploadFrame(ch, nowMs, 'N');
        return;
    }
    ++u.index;
    // resends belongs to the frame at index, so it starts over when the next one is due.
    u.resends = 0;
    if (u.index >= u.frames.size()) {
        log_.Line(ch.name, "upload to " + Target(u.target) + " done");
        u.active = false;
        return;
    }
    SendUploadFrame(ch, nowMs, 'A');
}
