// The text commands of the service link: the three reboots and the version
// inquiry. They are heard on every channel; the product answers on the
// channel the command came from.
#include <cstdio>

#include "product.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string CProduct::VersionLine() const
{
    std::string line = "VI";
    for (int id = 1; id <= MaxTargets; ++id) {
        const SimTarget& t = config_.targets[id];
        if (!t.exists || !t.viListed) continue;
        line += Hex2(static_cast<uint32_t>(id)) + ":";
        if (!t.viPrimary.empty()) {
            line += t.viPrimary + "," + (t.viSecondary.empty() ? std::string(20, ' ') : t.viSecondary) + ";";
            continue;
        }
        // The scenario's text holds until the target is written; then the
        // product reports the version it runs now.
        if (!t.viShort.empty() && versions_[id] == t.version) {
            line += t.viShort + ";";
        } else {
            char v[8];
            std::snprintf(v, sizeof v, "%04X", versions_[id]);
            line += std::string(v) + ";";
        }
    }
    return line;
}

void CProduct::HandleText(CChannel& ch, const std::string& line, uint64_t nowMs)
{
    if (line.empty()) return;
    static const char* const commands[] = {"RBUPDATE", "RBNORM", "RBINIT", "VI?"};
    std::string command;
    for (const char* c : commands)
        if (EndsWith(line, c)) command = c;
    if (command.empty()) {
        log_.Line(ch.name, "text \"" + line + "\": not a command, no answer");
        return;
    }
    if (!cable_.Hear(ch.name, "text \"" + command + "\"")) return;
    std::string note = line == command ? "" : " (after noise \"" + line.substr(0, line.size() - command.size()) + "\")";
    if (config_.faults.noTextAnswer) {
        log_.Line(ch.name, "text \"" + command + "\"" + note + ": fault no-text-answer, ignored");
        return;
    }
    std::string answer;
    if (command == "VI?") {
        answer = VersionLine();
    } else {
        answer = "RBSTART OK";
        log_.Event(ch.name, command);
        StartReboot(command == "RBUPDATE" ? ModeUpdate : ModeNormal, nowMs);
    }
    answer.push_back('\r');
    if (++textAnswersSent_ == config_.faults.loseTextByteAt) {
        // The line drops one byte of it; the carriage return still comes.
        const size_t lost = (answer.size() - 1) / 2;
        note += " (fault: byte " + std::to_string(lost) + " lost on the line)";
        answer.erase(answer.begin() + static_cast<std::ptrdiff_t>(lost));
    }
    log_.Line(ch.name, "text \"" + command + "\"" + note + " -> \"" + answer.substr(0, answer.size() - 1) + "\"");
    ch.Queue(std::vector<uint8_t>(answer.begin(), answer.end()), nowMs + config_.faults.answerDelayMs);
}
