#pragma once

#include <array>
#include <cstdint>
#include <vector>

// State of one simulated hand, shared by every wire protocol the test rigs serve (serial command
// frames on a pty or CAN, registers over Modbus-RTU). Plain data: tests read and change it directly.
// Positions are logical (0..65535); absolute positions are mapped through the calibration points.
// Angles are in hundredths of a degree.
struct HandModel
{
    // Room for motors; tests may announce more than the six of a real hand.
    static constexpr int kMaxMotors = 16;
    static constexpr int kMaxThumbRootPoints = 8;
    static constexpr int kRegionCount = 6;
    // Most sensor bytes one tactile reply carries.
    static constexpr int kMaxRegionBytes = 60;

    // Node error codes the model answers with (the hand defines these; the tool only shows them).
    static constexpr uint8_t kErrorUnknownCommand = 0x01;
    static constexpr uint8_t kErrorBadMotor = 0x02;
    static constexpr uint8_t kErrorBadLength = 0x03;
    static constexpr uint8_t kErrorBadKey = 0x04;
    // calibrate refused because the hand is in its calibrating state already.
    static constexpr uint8_t kErrorCalibrating = 0x22;

    struct Motor
    {
        uint16_t posTarget = 32768;     // logical target position
        uint16_t posPresent = 32768;    // logical present position; moves toward posTarget
        int16_t angleTarget = 0;        // joint angle target, 0.01 degree
        int16_t anglePresent = 0;       // present joint angle; moves toward angleTarget
        uint8_t speed = 255;            // speed byte of the last move command
        uint16_t current = 100;         // present motor current, mA
        uint16_t currentLimit = 1000;   // mA
        std::array<float, 4> pid{{1.5f, 0.25f, 0.125f, 2.0f}};       // P, I, D, G of position control
        std::array<float, 4> forcePid{{0.5f, 0.75f, 1.25f, 3.0f}};   // P, I, D, G of force control
        uint16_t forceTarget = 500;     // mN
        uint16_t posLimitLow = 0;
        uint16_t posLimitHigh = 65535;
        uint16_t stallSpeed = 10;
        uint16_t stallCurrent = 800;
        uint16_t stopAfterPeriod = 200;
        uint16_t retryAfterPeriod = 1000;
        uint16_t caliEnd = 4000;        // calibration end point, absolute scale
        uint16_t caliStart = 100;       // calibration start point, absolute scale
        bool isRunning = true;          // cleared by fingerStop, set by fingerStart
        uint32_t usage = 0;             // per-motor usage counter
    };

    HandModel();

    uint8_t nodeId = 2;                 // node id the hand answers to
    int secondNodeId = -1;              // >= 0: a second hand on the same line, sharing this model
    uint8_t protocolMajor = 3, protocolMinor = 1;
    uint8_t firmwareMajor = 1, firmwareMinor = 4;
    uint16_t firmwareRevision = 0x0203;
    uint8_t hardwareType = 0x10, hardwareVersion = 2;
    uint16_t bootVersion = 0x0105;
    uint16_t vendorId = 0x5641;

    int motorCount = 6;                 // motors the hand reports (all-motor replies, calibration)
    std::array<Motor, kMaxMotors> motors{};
    int thumbRootCount = 3;             // thumb-root preset points reported
    std::array<uint16_t, kMaxThumbRootPoints> thumbRootPoints{{1000, 5000, 9000}};

    uint8_t selfTestLevel = 1;
    uint8_t beepSwitch = 1;
    uint8_t buttonPressedCount = 0;
    std::array<uint32_t, 3> uid{{0x11223344u, 0x55667788u, 0x99AABBCCu}};
    uint16_t batteryVoltage = 12000;    // mV
    uint32_t usageTotal = 4242;
    uint16_t brakeDistance = 300;
    uint16_t accelerateDistance = 200;
    float speedRatio = 0.75f;

    std::vector<uint8_t> manufactureData;   // 26-byte record: sub model, revision, serial, tag
    int manufactureKey = -1;                // key a manufacture-data write must carry; -1 any
    int calibrationKey = -1;                // key calibrate must carry; -1 any
    bool isCalibrating = false;             // set by an accepted calibrate; the next is refused
    std::array<std::vector<uint8_t>, kRegionCount> tactile;  // sensor bytes per region (5 = palm)

    bool answersBroadcast = false;      // also answer requests addressed to node 255
    uint32_t fullTravelMs = 500;        // a full-range move at speed 255 takes this long; 0 at once
    bool isMotionFrozen = false;        // present positions stay where tests put them

    // Record of the one-shot commands.
    int beepCount = 0;
    uint16_t lastBeepDuration = 0;
    int resetCount = 0;
    uint8_t lastResetMode = 0;
    int powerOffCount = 0;
    int calibrateCount = 0;
    uint16_t lastCalibrateKey = 0;
    int startInitCount = 0;
    int resetForceCount = 0;
    uint16_t lastManufactureKey = 0;
    std::array<uint8_t, 2> lastThumbRootCommand{{0, 0}};

    // Motion (hand_motion.cpp). A motor counts as arrived within these distances of its position and
    // angle targets; the hand records the motion clock when all its reported motors last arrived.
    uint16_t arrivalToleranceTicks = 0;
    uint16_t arrivalToleranceHundredths = 0;
    int64_t motionClockMs = 0;          // simulated time: the sum of every advance
    int64_t lastArrivalMs = -1;         // motion clock of the last arrival; -1 none yet
    int arrivalCount = 0;               // arrivals after a move

    // Moves every present position and angle toward its target for elapsedMs of simulated time, at
    // a rate proportional to the motor's speed byte; records an arrival that happens meanwhile.
    void advance(uint32_t elapsedMs);
    // Puts every motor at its targets.
    void settle();
    // Every reported motor within the arrival tolerances of its targets.
    bool hasArrived() const;
    // Absolute position of logical position L of motor m (rounded, halves away from zero).
    uint16_t absFromLogical(int m, uint16_t logical) const;
    // Logical position of absolute position A of motor m (truncated; unchanged when uncalibrated).
    uint16_t logicalFromAbs(int m, uint16_t absolute) const;
    // Index of the first thumb-root preset within 1024 of the thumb-root position; 255 none.
    uint8_t thumbRootPresetIndex() const;
    // Sensor byte count per region of a dot-matrix hand: 35, 60, 60, 60, 32, 55.
    static const std::array<int, kRegionCount>& dotMatrixRegionSizes();
};
