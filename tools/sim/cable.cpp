/*
 * Compares a running message count with cutAt_; messages arriving while the cable is cut are
 * refused before the count, so they do not advance it.
 */
#include "cable.h"

bool CCable::Hear(const std::string& channel, const std::string& what)
{
    if (cut_) return false;
    ++messages_;
    if (messages_ != cutAt_) {
        log_.Line(channel, "message " + std::to_string(messages_) + ": " + what);
        return true;
    }
    cut_ = true;
    log_.Event(channel, "cut at message " + std::to_string(messages_) + " (" + what + ")");
    return false;
}

void CCable::Mend()
{
    if (!cut_) return;
    cut_ = false;
    log_.Event("product", "cable mended");
}
