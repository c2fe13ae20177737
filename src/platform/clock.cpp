#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace {
class CRealClock : public IClock {
public:
    uint64_t NowMicros() override
    {
        using namespace std::chrono;
        return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void SleepMillis(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
}  // namespace

void SleepInSlices(IClock& clock, uint32_t ms, const std::function<bool()>& goOn)
{
    while (ms > 0) {
        const uint32_t slice = ms < WaitSliceMillis ? ms : WaitSliceMillis;
        clock.SleepMillis(slice);
        ms -= slice;
        if (goOn && !goOn()) return;
    }
}

IClock& RealClock()
{
    // Built on the first call, and the language makes that safe from several threads at once.
    static CRealClock clock;
    return clock;
}
