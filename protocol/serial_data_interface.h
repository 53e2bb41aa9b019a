#pragma once

#include <cstdint>

// Callbacks that bind the serial command library to a SerialPort; the context's user pointer is the
// port. Used by the serial command protocols on a serial line and on CAN.

// Drops everything pending on the port (a late reply to an earlier command among it), writes the
// frame with the node id as CAN identifier and flushes; returns the flush result.
int SendData(uint8_t address, uint8_t* data, uint8_t length, void* context);
// Feeds every byte the port holds now to the library's receiver, one at a time.
void RecvData(void* context);
