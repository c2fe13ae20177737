// Every wait of the program goes through one clock, so that unit tests can run
// the engine on virtual time: four silent 3 s attempts take 12 virtual seconds
// and microseconds of real time.
//
// Results: nothing here fails; NowMicros is a reading.
#pragma once
#include <cstdint>
#include <functional>

class IClock {
public:
    virtual ~IClock() = default;
    // Monotonic time in microseconds.
    [[nodiscard]] virtual uint64_t NowMicros() = 0;
    // A fixed pause (WaitSeconds' 1000 ms, the 1000 ms after opening a COM
    // port, the 1.5 s of Quit).
    virtual void SleepMillis(uint32_t ms) = 0;
};

// A window must answer a click at once even while the run waits, so long
// pauses are slept in slices of this length with a look at the window
// between them.
constexpr uint32_t WaitSliceMillis = 50;

// Sleeps ms in slices of at most WaitSliceMillis, calling between (after
// each slice) until it returns false, which ends the sleep early. The time
// slept is ms in all when goOn never says false.
void SleepInSlices(IClock& clock, uint32_t ms, const std::function<bool()>& goOn);

// The process-wide real clock (steady clock, nanosleep).
[[nodiscard]] IClock& RealClock();

// Virtual time for unit tests: sleeping only moves the time on.
class CVirtualClock : public IClock {
public:
    [[nodiscard]] uint64_t NowMicros() override { return now_; }
    void SleepMillis(uint32_t ms) override { now_ += uint64_t(ms) * 1000u; }
    void AdvanceMicros(uint64_t us) { now_ += us; }
    void SetMicros(uint64_t us) { now_ = us; }

private:
    uint64_t now_ = 0;
};
