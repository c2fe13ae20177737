/*
 * Simulates the product's side of the protocol: it sorts incoming bytes into frames and text
 * commands, obeys them and queues the answers with the time at which they may leave. A frame
 * passes the cable, the planned faults and the checks of route and connection before its handler
 * runs, and the answers go through Answer, where most line faults are applied. Mode, route,
 * connection and line speed belong to the product, not to a channel, so a command on one link
 * changes what the other meets. The ticks must keep coming, since they end a reboot and resend
 * upload data.
 */
#include "product.h"

#include <fstream>
#include <iterator>

namespace {

std::string Target(int id) { return "t" + Id2(id); }

std::string Letter(uint8_t letter)
{
    std::string s = "'";
    s.push_back(static_cast<char>(letter));
    return s + "'";
}

// Reads the whole file before it compares the size with limit, so out is filled even when 0 is
// returned for a file that is too large. An empty file counts as success.
int ReadFile(const std::string& path, std::vector<uint8_t>& out, size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out.size() <= limit ? 1 : 0;
}

}  // namespace

CProduct::CProduct(const SimConfig& config, CTranscript& transcript, CCable& cable)
    : config_(config), log_(transcript), cable_(cable), random_(config.faults.randomSeed)
{
    for (int id = 1; id <= MaxTargets; ++id) versions_[id] = config.targets[id].version;
    // dropsLeft_ runs parallel to config.faults.drops, index by index: the config stays constant
    // and the countdown happens here.
    for (const DropRule& r : config.faults.drops) dropsLeft_.push_back(r.count);
    mode_ = config.updateMode ? ModeUpdate : ModeNormal;
    lineBaudIndex_ = config.updateMode ? config.connectBaudIndex : 0;
}

int CProduct::Init(std::string& error)
{
    for (int id = 1; id <= MaxTargets; ++id) {
        const SimTarget& t = config_.targets[id];
        if (!t.exists || t.imageFile.empty()) continue;
        std::vector<uint8_t> image;
        if (!ReadFile(t.imageFile, image, 0x1000000)) {
            error = "target " + Id2(id) + ": image " + t.imageFile + " cannot be read (or is above 16 MiB)";
            return 0;
        }
        flash_[id].Write(t.imageAddress, image.data(), image.size());
        // An image loaded at the start counts as a completed write, just as if the tool had sent
        // it.
        lastWriteComplete_[id] = true;
    }
    parameterAddress_ = config_.paramAddress;
    if (!config_.paramFile.empty()) {
        if (!ReadFile(config_.paramFile, parameters_, 0x200000)) {
            error = "parameter file " + config_.paramFile + " cannot be read (or is above 2 MiB)";
            return 0;
        }
    } else {
        parameters_.resize(config_.paramSize);
        // Without a file the block gets a repeatable pattern: 3, 10, 17 and so on, wrapping from
        // 255 at index 36 to 6 at index 37. As 7 is odd, 256 neighbouring bytes all differ, so
        // data shifted by a few bytes show up in a comparison.
        for (size_t i = 0; i < parameters_.size(); ++i) parameters_[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return 1;
}

// Drops half-received input and a running upload. Queued answers go only when the channel has
// closed; otherwise they still leave. Mode, route and connection stay as they are.
void CProduct::OnChannelReset(CChannel& ch, bool closed)
{
    ch.frames.Reset();
    ch.text.Reset();
    ch.upload.active = false;
    if (closed) ch.ClearOutbox();
}

void CProduct::OnBytes(CChannel& ch, const uint8_t* bytes, size_t n, uint64_t nowMs)
{
    if (mode_ == ModeRebooting) {
        log_.Line(ch.name, "ignored " + std::to_string(n) + " bytes while rebooting");
        return;
    }
    // A real line garbles what arrives at another speed than the product's.
    bool garbled = false;
    if (ch.IsSerial() && config_.speedCheck) {
        // In normal mode the product listens at speed index 0, whatever lineBaudIndex_ holds; only
        // in update mode does 'U' or a switch decide.
        int tool = ch.ToolBaudIndex();
        int want = mode_ == ModeUpdate ? lineBaudIndex_ : 0;
        if (tool != want) {
            garbled = true;
            log_.Line(ch.name, "garbled " + std::to_string(n) + " bytes: tool at " +
                                   std::to_string(BpsOfBaudIndex(tool)) + " bps, product at " +
                                   std::to_string(BpsOfBaudIndex(want)) + " bps");
            // A frame begun at the right speed must not be completed by bytes that come later.
            ch.frames.Reset();
            // Normal mode hears nothing; the update mode still listens for its
            // text commands, which the tool sends on the frame channel too.
            if (mode_ == ModeNormal) return;
        }
    }
    bool noticedFrame = false;
    for (size_t i = 0; i < n; ++i) {
        // Tested for each byte, because a command handled earlier in this same buffer may have
        // started a reboot; the rest of the buffer is then lost.
        if (mode_ == ModeRebooting) {
            log_.Line(ch.name, "ignored " + std::to_string(n - i) + " bytes while rebooting");
            return;
        }
        uint8_t b = bytes[i];
        // Once a frame has begun, all bytes belong to it until the reader reports an end, even
        // those that look like text. Outside a frame, anything but FrameStart falls through to the
        // text reader.
        if (!garbled && ch.carriesFrames && mode_ == ModeUpdate && (ch.frames.InFrame() || b == FrameStart)) {
            CFrameReader::Result r = ch.frames.Feed(b, nowMs);
            if (r == CFrameReader::ReadFrame) {
                // Noise before the frame went into the text reader; left there, it would stick to
                // the front of the next text command.
                ch.text.Reset();
                HandleFrame(ch, ch.frames.Frame(), nowMs);
            } else if (r == CFrameReader::ReadBad) {
                HandleBadFrame(ch, nowMs);
            }
            continue;
        }
        if (b == FrameStart && ch.carriesFrames && mode_ == ModeNormal && !noticedFrame) {
            noticedFrame = true;
            log_.Line(ch.name, "frame start in normal mode: frames are served in update mode only");
        }
        if (ch.text.Feed(b)) HandleText(ch, ch.text.Line(), nowMs);
    }
}

// Ends a reboot once its time has come. The route returns to target 01, a new 'C' is needed and
// half-done transfers are forgotten, so the tool has to start over.
void CProduct::OnTick(uint64_t nowMs)
{
    if (mode_ != ModeRebooting || nowMs < rebootEndMs_) return;
    mode_ = nextMode_;
    routed_ = 1;
    connected_ = false;
    lineBaudIndex_ = mode_ == ModeUpdate ? config_.connectBaudIndex : 0;
    for (Transfer& t : transfers_) t = Transfer();
    log_.Line("product", mode_ == ModeUpdate ? "rebooted into update mode" : "rebooted into normal mode");
}

void CProduct::OnTick(CChannel& ch, uint64_t nowMs)
{
    // Without this, a frame that broke off would wait for its missing bytes, as no further byte
    // comes to end it.
    if (ch.frames.CheckGap(nowMs) == CFrameReader::ReadBad) HandleBadFrame(ch, nowMs);
    if (!ch.upload.active) return;
    if (mode_ != ModeUpdate) {
        ch.upload.active = false;
        return;
    }
    // No 'A' for a data frame: send it again, as a target would, a few times.
    if (nowMs >= ch.upload.sentAtMs + 2000 + config_.faults.answerDelayMs) {
        // Three resends are allowed; when the wait runs out a fourth time the upload is given up.
        if (ch.upload.resends >= 3) {
            log_.Line(ch.name, "upload to " + Target(ch.upload.target) + " abandoned: no 'A' after 3 resends");
            ch.upload.active = false;
            return;
        }
        ++ch.upload.resends;
        log_.Line(ch.name, "no 'A' for data frame " + std::to_string(ch.upload.index + 1) + ": sent again");
        SendUploadFrame(ch, nowMs, 0);
    }
}

// Answers 'N' only to a wrong checksum from the target the link reaches; other damage meets
// silence. The request letter 0 keeps RandomFault away from this answer.
void CProduct::HandleBadFrame(CChannel& ch, uint64_t nowMs)
{
    int target = ch.frames.BadTarget();
    bool answered = ch.frames.BadChecksum() && target == routed_;
    log_.Violation(ch.name, ch.frames.Problem() + (target ? " " + Target(target) : std::string()) +
                                (answered ? " -> 'N'" : " -> no answer"));
    if (answered) Answer(ch, 0, {BuildFrame('N', static_cast<uint8_t>(target), {})}, nowMs, 0);
}

void CProduct::HandleFrame(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs)
{
    uint8_t letter = f[1];
    int target = f[2];
    // Counted before the cable and the route are looked at, so close-at numbers also count frames
    // that nobody answers.
    ++framesReceived_;
    std::string what = "rx " + Letter(letter) + " " + Target(target);
    if (letter == 'D' || letter == 'P')
        what += " phase " + std::to_string(f[3]) + " n " + std::to_string(Be16(f.data() + 4)) + " at " +
                Hex8(Be32(f.data() + 6));
    log_.Line(ch.name, what);
    if (!cable_.Hear(ch.name, what)) return;

    if (config_.faults.closeAt == framesReceived_) {
        if (ch.IsSerial()) {
            log_.Line(ch.name, "fault close-at: the line drops this frame");
        } else {
            log_.Line(ch.name, "fault close-at: connection closed");
            ch.closeRequested = true;
        }
        return;
    }
    // Target 01 heads every route: it always hears its switch and connect commands.
    bool reachable = target == routed_ || (target == 1 && (letter == 'X' || letter == 'C'));
    if (!reachable) {
        log_.Violation(ch.name, Letter(letter) + " to " + Target(target) + " while the link reaches " +
                                    Target(routed_) + " -> no answer");
        return;
    }
    // These answer the product's own upload data, so they must be taken out before the next step,
    // which treats other letters as a new command and ends the upload.
    if (letter == 'A' || letter == 'N') {
        HandleUploadAnswer(ch, f, nowMs);
        return;
    }
    if (ch.upload.active) {
        log_.Line(ch.name, "upload to " + Target(ch.upload.target) + " abandoned by a new command");
        ch.upload.active = false;
    }
    // The first matching rule wins, and target 0 in a rule means every target. The command itself
    // is not carried out.
    for (const ErrorRule& rule : config_.faults.errors) {
        if (rule.letter == letter && (rule.target == 0 || rule.target == target)) {
            log_.Line(ch.name, "fault error: " + Letter(letter) + " answered 'E' " + Hex2(rule.code));
            Answer(ch, letter, {BuildFrame('E', static_cast<uint8_t>(target), {rule.code})}, nowMs, 0);
            return;
        }
    }
    switch (letter) {
    case 'C':
        if (target == 1 && routed_ != 1) {
            log_.Event(ch.name, "switch " + Id2(routed_) + ">01 by connect");
            routed_ = 1;
        }
        connected_ = true;
        Answer(ch, letter, {BuildFrame('C', static_cast<uint8_t>(target), {})}, nowMs, 0);
        return;
    case 'X': HandleSwitch(ch, f, nowMs); return;
    default: break;
    }
    // 'C' and 'X' were handled above, so they work without a connection; everything below needs
    // one.
    if (!connected_) {
        AnswerError(ch, letter, static_cast<uint8_t>(target), 0xE0, Letter(letter) + " before 'C'", nowMs);
        return;
    }
    switch (letter) {
    case 'U': HandleBaudRate(ch, f, nowMs); return;
    case 'I': HandleInfo(ch, f, nowMs); return;
    case 'L': HandleDeclare(ch, f, nowMs); return;
    case 'S': HandleUploadRequest(ch, f, nowMs); return;
    case 'D':
    case 'P': HandleBlock(ch, f, nowMs); return;
    default: return;
    }
}

// Takes the frames by value because the faults change them. The caller has usually carried out the
// command already or does so next: a lost answer does not undo it, and the tool's resend meets the
// new state.
void CProduct::Answer(CChannel& ch, uint8_t requestLetter, std::vector<std::vector<uint8_t>> frames, uint64_t nowMs,
                      uint32_t workMs)
{
    const SimFaults& faults = config_.faults;
    uint8_t target = frames.empty() ? 0 : frames.front()[2];
    for (size_t i = 0; i < faults.drops.size(); ++i) {
        const DropRule& r = faults.drops[i];
        // With a count of 2 the first two matching answers vanish whole and the third goes out. A
        // rule that is used up is passed over, so a second rule for the same letter can follow on.
        if (r.letter == requestLetter && (r.target == 0 || r.target == target) && dropsLeft_[i] > 0) {
            --dropsLeft_[i];
            log_.Line(ch.name, "fault drop: answer to " + Letter(requestLetter) + " " + Target(target) + " lost (" +
                                   std::to_string(dropsLeft_[i]) + " more to lose)");
            return;
        }
    }
    const int random = requestLetter != 0 ? RandomFault() : 0;
    if (random == 1) {
        log_.Line(ch.name, "fault random: answer to " + Letter(requestLetter) + " " + Target(target) + " lost");
        return;
    }
    uint64_t due = nowMs + workMs + faults.answerDelayMs;
    if (random == 3) {
        static const uint8_t noise[] = {0x55, 0x13, 0x00};
        ch.Queue(std::vector<uint8_t>(std::begin(noise), std::end(noise)), due);
        log_.Line(ch.name, "fault random: noise before the answer to " + Letter(requestLetter));
    }
    if (random == 2) {
        // XOR with a value other than zero always changes the byte. If the planned checksum fault
        // hits the same frame, 0x33 and 0x5A combine to 0x69, so the two never cancel out.
        frames.front().back() ^= 0x33;
        log_.Line(ch.name, "fault random: wrong checksum in the answer to " + Letter(requestLetter));
    }
    for (std::vector<uint8_t>& frame : frames) {
        ++framesSent_;
        std::string note;
        int count = framesSent_;
        // With a letter given, other frames get count 0, which cannot match. For "2:I" the sent
        // frames 'A', 'I', 'I' count 0, 1, 2, and the last one is corrupted.
        if (faults.corruptChecksumLetter) count = frame[1] == faults.corruptChecksumLetter ? ++framesSentOfLetter_ : 0;
        if (faults.corruptChecksumAt != 0 && count == faults.corruptChecksumAt) {
            frame.back() ^= 0x5A;
            note += " (fault: checksum corrupted)";
        }
        // The counter must stay last in the condition: it then advances only for frames of the
        // chosen letter.
        if (faults.loseByteAt != 0 && (!faults.loseByteLetter || frame[1] == faults.loseByteLetter) &&
            ++framesSentForLoss_ == faults.loseByteAt) {
            // The line drops one byte of it: the frame arrives one byte short.
            const size_t lost = frame.size() / 2;
            note += " (fault: byte " + std::to_string(lost) + " lost on the line)";
            frame.erase(frame.begin() + static_cast<std::ptrdiff_t>(lost));
        }
        if (faults.garbageBeforeAt != 0 && framesSent_ == faults.garbageBeforeAt) {
            static const uint8_t noise[] = {0x12, 0x34, 0x00, 0x7F};
            // Queued ahead of the frame with the same due time, so the noise goes first.
            ch.Queue(std::vector<uint8_t>(std::begin(noise), std::end(noise)), due);
            note += " (fault: noise before it)";
        }
        std::string what = "tx " + Letter(frame[1]) + " " + Target(frame[2]);
        if (frame[1] == 'E') what += " " + Hex2(frame[3]);
        if (frame[1] == 'D' || frame[1] == 'P')
            what += " phase " + std::to_string(frame[3]) + " n " + std::to_string(Be16(frame.data() + 4)) + " at " +
                    Hex8(Be32(frame.data() + 6));
        if (due > nowMs) what += " after " + std::to_string(due - nowMs) + " ms";
        log_.Line(ch.name, what + note);
        ch.Queue(std::move(frame), due);
    }
}

// Returns 0 for no fault, 1 for a lost answer, 2 for a wrong checksum and 3 for noise. Both
// numbers are drawn on each call, hit or not, so a streak cut short does not shift the sequence.
int CProduct::RandomFault()
{
    const uint32_t percent = config_.faults.randomPercent;
    if (percent == 0) return 0;
    const bool hit = random_() % 100 < percent;
    const int kind = static_cast<int>(random_() % 3) + 1;
    // After two faults in a row the third answer is let through and the streak starts again; at
    // 100 percent the pattern is fault, fault, none.
    if (!hit || randomStreak_ >= 2) {
        randomStreak_ = 0;
        return 0;
    }
    ++randomStreak_;
    return kind;
}

void CProduct::AnswerError(CChannel& ch, uint8_t requestLetter, uint8_t target, uint8_t code, const std::string& why,
                           uint64_t nowMs)
{
    log_.Violation(ch.name, why + " " + Target(target) + " -> 'E' " + Hex2(code));
    Answer(ch, requestLetter, {BuildFrame('E', target, {code})}, nowMs, 0);
}

// The answer delay is added so that the reboot time counts from when a delayed answer leaves: at
// 5000 ms, with a delay of 200 and a reboot of 1000, it ends at 6200.
void CProduct::StartReboot(Mode next, uint64_t nowMs)
{
    mode_ = ModeRebooting;
    nextMode_ = next;
    rebootEndMs_ = nowMs + config_.faults.answerDelayMs + config_.rebootMs;
}

bool CProduct::IsRouteAllowed(int from, int to) const
{
    const SimTarget& t = config_.targets[from];
    // Without a list every route is open; a list that is given but empty closes them all.
    if (!t.routesGiven) return true;
    for (int r : t.routes)
        if (r == to) return true;
    return false;
}

void CProduct::HandleSwitch(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs)
{
    int from = f[2];
    int next = f[3];
    int linkByte = f[4];
    int expected = ch.IsSerial() ? 0 : 1;
    uint8_t id = static_cast<uint8_t>(from);
    if (linkByte != expected) {
        AnswerError(
            ch, 'X', id, 0xE1,
            "'X' link byte " + std::to_string(linkByte) + " on a " + (ch.IsSerial() ? "serial" : "network") + " link",
            nowMs);
        return;
    }
    // The range test must stand before the lookup, as next comes straight from the frame and
    // indexes targets.
    if (next < 1 || next > MaxTargets || !config_.targets[next].exists || next == from) {
        AnswerError(ch, 'X', id, 0xE1, "'X' to target " + Id2(next) + " that cannot be reached", nowMs);
        return;
    }
    if (!IsRouteAllowed(from, next)) {
        AnswerError(ch, 'X', id, 0xE1, "'X' without a route " + Id2(from) + ">" + Id2(next), nowMs);
        return;
    }
    Answer(ch, 'X', {BuildFrame('A', id, {})}, nowMs, 0);
    log_.Event(ch.name, "switch " + Id2(from) + ">" + Id2(next));
    // The new target knows no connection yet: until its own 'C' arrives, the other commands get
    // 'E' E0.
    routed_ = next;
    connected_ = false;
    // The next target starts at the connect speed; the tool reopens at it.
    if (ch.IsSerial()) lineBaudIndex_ = config_.connectBaudIndex;
}

void CProduct::HandleBaudRate(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs)
{
    int index = f[3];
    uint8_t id = f[2];
    if (index > 4 || f[4] != 0) {
        AnswerError(ch, 'U', id, 0xE1, "'U' baud index " + std::to_string(index) + " byte 4 " + std::to_string(f[4]),
                    nowMs);
        return;
    }
    // 'A' at the old speed, then the line changes.
    Answer(ch, 'U', {BuildFrame('A', id, {})}, nowMs, 0);
    if (ch.IsSerial()) {
        // From here on OnBytes takes bytes sent at the old speed as garbled when the speed check
        // is on, so the tool must change its end before it sends again.
        lineBaudIndex_ = index;
        log_.Event(ch.name, "speed " + Id2(id) + " " + std::to_string(BpsOfBaudIndex(index)));
    } else {
        log_.Line(ch.name, "'U' on a network link: no speed to change");
    }
}
