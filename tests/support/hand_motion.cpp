// The hand's motion model: present positions and angles follow their targets at a rate set by each
// motor's speed byte, and the hand notes when its motors arrive, so players can be measured against it.

#include "hand_model.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Ticks (or hundredths of a degree) a motor covers in elapsedMs: a full-range move at speed 255
// takes fullTravelMs, a slower speed proportionally longer.
int64_t travel(uint32_t elapsedMs, int speed, uint32_t fullTravelMs)
{
    return int64_t(65535) * elapsedMs * speed / (255 * int64_t(fullTravelMs));
}

// Milliseconds until a motor moving at speed comes within tolerance of its target.
int64_t msToArrive(int present, int target, int tolerance, int speed, uint32_t fullTravelMs)
{
    const int64_t distance = std::llabs(int64_t(target) - present) - tolerance;
    if (distance <= 0)
        return 0;
    const int64_t perMs = int64_t(255) * fullTravelMs;
    return (distance * perMs + int64_t(65535) * speed - 1) / (int64_t(65535) * speed);
}

template <typename T>
T stepToward(T present, T target, int64_t maxStep)
{
    const int64_t diff = static_cast<int64_t>(target) - static_cast<int64_t>(present);
    if (std::llabs(diff) <= maxStep)
        return target;
    return static_cast<T>(static_cast<int64_t>(present) + (diff > 0 ? maxStep : -maxStep));
}

} // namespace

bool HandModel::hasArrived() const
{
    const int reported = std::clamp(motorCount, 0, kMaxMotors);
    for (int m = 0; m < reported; ++m) {
        const Motor& motor = motors[m];
        if (std::abs(int(motor.posTarget) - int(motor.posPresent)) > arrivalToleranceTicks
            || std::abs(int(motor.angleTarget) - int(motor.anglePresent)) > arrivalToleranceHundredths)
            return false;
    }
    return true;
}

void HandModel::advance(uint32_t elapsedMs)
{
    // The move commands answered since the previous advance set their targets at this moment.
    const int64_t startMs = motionClockMs;
    motionClockMs += elapsedMs;
    if (isMotionFrozen)
        return;
    const bool wasArrived = hasArrived();
    int64_t arrivalAfterMs = 0;
    if (fullTravelMs == 0) {
        settle();
    } else {
        const int reported = std::clamp(motorCount, 0, kMaxMotors);
        for (int m = 0; m < kMaxMotors; ++m) {
            Motor& motor = motors[m];
            const int speed = motor.speed == 0 ? 1 : motor.speed;
            if (m < reported) {
                arrivalAfterMs = std::max({arrivalAfterMs,
                                           msToArrive(motor.posPresent, motor.posTarget, arrivalToleranceTicks, speed,
                                                      fullTravelMs),
                                           msToArrive(motor.anglePresent, motor.angleTarget,
                                                      arrivalToleranceHundredths, speed, fullTravelMs)});
            }
            const int64_t step = travel(elapsedMs, speed, fullTravelMs);
            motor.posPresent = stepToward(motor.posPresent, motor.posTarget, step);
            motor.anglePresent = stepToward(motor.anglePresent, motor.angleTarget, step);
        }
    }
    if (!wasArrived && hasArrived()) {
        lastArrivalMs = startMs + std::min<int64_t>(arrivalAfterMs, elapsedMs);
        ++arrivalCount;
    }
}

void HandModel::settle()
{
    for (auto& motor : motors) {
        motor.posPresent = motor.posTarget;
        motor.anglePresent = motor.angleTarget;
    }
}
