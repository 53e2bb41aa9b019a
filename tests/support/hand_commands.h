#pragma once

#include <cstdint>

// Command codes of the hand's serial command frames, as the hand sees them on the wire. The test side
// keeps its own list so that the virtual hand and the tests never take a code from the library they
// check. A reply carries the request's code; kErrorReplyBit set in it marks an error reply.
namespace HandCommand {

constexpr uint8_t kErrorReplyBit = 0x80;

// Reads: the reply payload carries the values.
constexpr uint8_t kGetProtocolVersion = 0x00;
constexpr uint8_t kGetFirmwareVersion = 0x01;
constexpr uint8_t kGetHardwareVersion = 0x02;
constexpr uint8_t kGetCaliData = 0x03;
constexpr uint8_t kGetFingerPID = 0x04;
constexpr uint8_t kGetFingerCurrentLimit = 0x05;
constexpr uint8_t kGetFingerCurrent = 0x06;
constexpr uint8_t kGetFingerForceTarget = 0x07;
constexpr uint8_t kGetFingerForce = 0x08;
constexpr uint8_t kGetFingerPosLimit = 0x09;
constexpr uint8_t kGetFingerPosAbs = 0x0A;
constexpr uint8_t kGetFingerPos = 0x0B;
constexpr uint8_t kGetFingerAngle = 0x0C;
constexpr uint8_t kGetThumbRootPos = 0x0D;
constexpr uint8_t kGetFingerPosAbsAll = 0x0E;
constexpr uint8_t kGetFingerPosAll = 0x0F;
constexpr uint8_t kGetFingerAngleAll = 0x10;
constexpr uint8_t kGetFingerStopParam = 0x11;
constexpr uint8_t kGetForcePID = 0x12;
constexpr uint8_t kGetSelfTestLevel = 0x20;
constexpr uint8_t kGetBeepSwitch = 0x21;
constexpr uint8_t kGetButtonPressedCnt = 0x22;
constexpr uint8_t kGetUID = 0x23;
constexpr uint8_t kGetBatteryVoltage = 0x24;
constexpr uint8_t kGetUsageStat = 0x25;
constexpr uint8_t kGetFingerSpeedCtrlParams = 0x3D;
constexpr uint8_t kGetManufactureData = 0x3E;
constexpr uint8_t kGetVendorID = 0x3F;

// Writes and actions: the reply only confirms. Every code from here up is one.
constexpr uint8_t kFirstWriteCode = 0x40;
constexpr uint8_t kReset = 0x40;
constexpr uint8_t kPowerOff = 0x41;
constexpr uint8_t kSetID = 0x42;
constexpr uint8_t kCalibrate = 0x43;
constexpr uint8_t kSetCaliData = 0x44;
constexpr uint8_t kSetFingerPID = 0x45;
constexpr uint8_t kSetFingerCurrentLimit = 0x46;
constexpr uint8_t kSetFingerForceTarget = 0x47;
constexpr uint8_t kSetFingerPosLimit = 0x48;
constexpr uint8_t kFingerStart = 0x49;
constexpr uint8_t kFingerStop = 0x4A;
constexpr uint8_t kSetFingerPosAbs = 0x4B;
constexpr uint8_t kSetFingerPos = 0x4C;
constexpr uint8_t kSetFingerAngle = 0x4D;
constexpr uint8_t kSetThumbRootPos = 0x4E;
constexpr uint8_t kSetFingerPosAbsAll = 0x4F;
constexpr uint8_t kSetFingerPosAll = 0x50;
constexpr uint8_t kSetFingerAngleAll = 0x51;
constexpr uint8_t kSetFingerStopParam = 0x52;
constexpr uint8_t kSetFingerForcePID = 0x53;
constexpr uint8_t kResetForce = 0x54;
constexpr uint8_t kSetCustom = 0x5F;
constexpr uint8_t kSetSelfTestLevel = 0x60;
constexpr uint8_t kSetBeepSwitch = 0x61;
constexpr uint8_t kBeep = 0x62;
constexpr uint8_t kSetButtonPressedCnt = 0x63;
constexpr uint8_t kStartInit = 0x64;
constexpr uint8_t kSetManufactureData = 0x65;
constexpr uint8_t kSetFingerSpeedCtrlParams = 0x66;

} // namespace HandCommand
