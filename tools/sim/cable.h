// The cable between the tool and the product, for the cut fault. Every
// message the product receives - a frame, a text command, a line on the
// network module's command port, a TFTP packet - is counted in one sequence
// over all channels; at the Nth the cable is cut. That message is lost, and
// from then on the product hears and answers nothing (the channels see to
// it) until the cable is mended. Counting goes on after a mend, so a cut
// happens once.
#pragma once
#include <string>

#include "transcript.h"

class CCable {
public:
    CCable(int cutAt, CTranscript& transcript) : cutAt_(cutAt), log_(transcript) {}
    // Counts one received message; false when it is lost to a cut.
    bool Hear(const std::string& channel, const std::string& what);
    bool IsCut() const { return cut_; }
    void Mend();
    // Messages counted so far, the lost one included.
    int Messages() const { return messages_; }

private:
    int cutAt_;
    CTranscript& log_;
    int messages_ = 0;
    bool cut_ = false;
};
