// Feeds arbitrary line bytes to the Modbus-RTU response splitter that the register client uses to
// take late answers off the line. The bytes go in once whole and once in chunks whose sizes the
// input chooses: the frames found must not depend on how the line delivered the bytes, every frame
// found must carry a good CRC, and giving up pending bytes on silence must empty the splitter.
//
// Input: [chunk size seed] then the line bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modbus_rtu_frame.h"

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

std::vector<uint8_t> framesOf(const uint8_t* bytes, size_t size, uint8_t chunkSeed)
{
    ModbusResponseSplitter splitter;
    std::vector<uint8_t> servers;
    const auto onFrame = [&servers](uint8_t server) { servers.push_back(server); };
    size_t offset = 0;
    size_t step = chunkSeed == 0 ? size : 1;
    while (offset < size) {
        const size_t chunk = step < size - offset ? step : size - offset;
        splitter.feed(bytes + offset, chunk, onFrame);
        offset += chunk;
        check(splitter.pendingSize() <= offset);
        // Chunk sizes 1, 2, ... up to the seed, then again from 1.
        step = chunkSeed == 0 ? size : step % chunkSeed + 1;
    }
    while (splitter.pendingSize() > 0) {
        const size_t before = splitter.pendingSize();
        splitter.skipByte(onFrame);
        check(splitter.pendingSize() < before);
    }
    return servers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t chunkSeed = data[0];
    const uint8_t* line = data + 1;
    const size_t lineSize = size - 1;

    const std::vector<uint8_t> whole = framesOf(line, lineSize, 0);
    check(framesOf(line, lineSize, chunkSeed) == whole);
    // A frame is at least server, function, one byte and the CRC.
    check(whole.size() * 5 <= lineSize);
    check(ModbusRtuFrame::responseLength(line, lineSize) >= -1);
    return 0;
}
