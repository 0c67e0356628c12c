#pragma once
// The deadline of a slice of work done across event-loop turns, for loops whose steps cost about
// a microsecond: the clock is read every few steps, not at each (a reading costs as much).

#include <QDeadlineTimer>

class TZKSliceDeadline {
public:
    explicit TZKSliceDeadline(const QDeadlineTimer& ADeadline) : FDeadline(ADeadline) {}
    // Called once per step: true when the slice's time is up.
    bool Expired()
    {
        if (++FSteps < CheckEvery)
            return false;
        FSteps = 0;
        return FDeadline.hasExpired();
    }

private:
    static constexpr int CheckEvery = 32;
    QDeadlineTimer FDeadline;
    int FSteps = 0;
};
