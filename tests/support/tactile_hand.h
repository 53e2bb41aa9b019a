#pragma once

#include "hand_model.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <initializer_list>

class VirtualHand;

// Tactile sensors of the virtual hand. A hand carries them when its hardware is type 0x20 version 1;
// byte 0 of its manufacture record then names the sensor kind. Tests set the bytes of each region in
// HandModel::tactile; the hand counts resetForce in HandModel::resetForceCount.
namespace TactileHand {

// Manufacture byte 0 of each kind.
enum class Kind : uint8_t { DotMatrix = 0, ThreeD = 1 };

constexpr uint8_t kHardwareType = 0x20;
constexpr uint8_t kHardwareVersion = 1;

// Bytes each region (thumb, index, middle, ring, little finger, palm) delivers.
const std::array<int, HandModel::kRegionCount>& regionSizes(Kind kind);

// Makes the model a hand of the kind: the hardware and manufacture byte, every region its size in zeros.
void equip(HandModel& model, Kind kind);
// Makes the model a type 0x20 version 1 hand whose manufacture byte 0 is this value.
void equipWithManufactureByte(HandModel& model, uint8_t byte0);

// The region's bytes: 16-bit words, low byte first (a 3D finger delivers N, S, D per point).
void setWords(HandModel& model, int region, std::initializer_list<uint16_t> words);

// A slowly moving pattern over every region, for a person watching the tool: phase advances it.
void fillPattern(HandModel& model, Kind kind, int phase);

// Every read of this region gets an error reply with the code; the other regions answer as usual.
void failRegionReads(VirtualHand& hand, int region, uint8_t errorCode);

} // namespace TactileHand
