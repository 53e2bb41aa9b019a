#ifndef VARN_SERIAL_API_H
#define VARN_SERIAL_API_H

/*
 * Framed serial command protocol of the hand: frames, the byte-wise receiver, the reply wait and
 * every command. All per-link state lives in a HandContext; time comes from two process-wide hooks.
 * Every command takes the context and the node id first and the node's error code (may be NULL)
 * last, and returns one of the HAND_STATUS values below. Outputs are written only on HAND_STATUS_OK.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HandContext HandContext;

/* Sends length bytes of one frame to the node at address; the result is ignored. context is the
 * HandContext, passed as void*. */
typedef int (*HAND_SendFunction)(uint8_t address, uint8_t* data, uint8_t length, void* context);
/* Feeds every byte that has arrived to HAND_OnData; context is the HandContext, passed as void*. */
typedef void (*HAND_ReceiveFunction)(void* context);
/* Milliseconds, wrapping after 2^32. */
typedef uint32_t (*HAND_ClockFunction)(void);
/* Lets up to ms milliseconds pass. */
typedef void (*HAND_DelayFunction)(uint32_t ms);

enum HAND_Status {
    HAND_STATUS_OK = 0,
    HAND_STATUS_CHECKSUM = 1,     /* reply checksum wrong, or the clock or delay hook missing */
    HAND_STATUS_NO_CONTEXT = 2,   /* no context, no send callback, or an unknown framing mode */
    HAND_STATUS_TIMEOUT = 3,      /* no reply within the time-out */
    HAND_STATUS_BUFFER = 4,       /* reply payload longer than the buffer given for it */
    HAND_STATUS_WRONG_NODE = 5,   /* reply from another node */
    HAND_STATUS_WRONG_COMMAND = 6, /* reply to another command */
    HAND_STATUS_LENGTH = 7,       /* request too long, a reply count above the caller's capacity, or a
                                     reply shorter than its layout */
    HAND_STATUS_MOTOR = 8,        /* echoed motor index differs, or a motor count above 6 */
    HAND_STATUS_ERROR_REPLY = -1  /* the node answered with an error; its code is in subError */
};

enum HAND_Framing {
    HAND_FRAMING_SYNC = 0,   /* frames begin with 0x55 0xAA */
    HAND_FRAMING_NO_SYNC = 1 /* frames begin with the destination byte */
};

#define HAND_SYNC_BYTE_1 0x55
#define HAND_SYNC_BYTE_2 0xAA
#define HAND_ERROR_REPLY_FLAG 0x80
#define HAND_MAX_REQUEST_PAYLOAD 63
#define HAND_MAX_REPLY_PAYLOAD 64
#define HAND_MAX_FRAME_LENGTH (HAND_MAX_REQUEST_PAYLOAD + 7)
#define HAND_DEFAULT_TIMEOUT_MS 255
#define HAND_MAX_MOTORS 6
#define HAND_MAX_TACTILE_BYTES 60
#define HAND_MAX_CALI_PAYLOAD 32
#define HAND_USAGE_WORDS 6

enum HAND_Command {
    HAND_CMD_GET_PROTOCOL_VERSION = 0x00,
    HAND_CMD_GET_FIRMWARE_VERSION = 0x01,
    HAND_CMD_GET_HARDWARE_VERSION = 0x02,
    HAND_CMD_GET_CALI_DATA = 0x03,
    HAND_CMD_GET_FINGER_PID = 0x04,
    HAND_CMD_GET_FINGER_CURRENT_LIMIT = 0x05,
    HAND_CMD_GET_FINGER_CURRENT = 0x06,
    HAND_CMD_GET_FINGER_FORCE_TARGET = 0x07,
    HAND_CMD_GET_FINGER_FORCE = 0x08,
    HAND_CMD_GET_FINGER_POS_LIMIT = 0x09,
    HAND_CMD_GET_FINGER_POS_ABS = 0x0A,
    HAND_CMD_GET_FINGER_POS = 0x0B,
    HAND_CMD_GET_FINGER_ANGLE = 0x0C,
    HAND_CMD_GET_THUMB_ROOT_POS = 0x0D,
    HAND_CMD_GET_FINGER_POS_ABS_ALL = 0x0E,
    HAND_CMD_GET_FINGER_POS_ALL = 0x0F,
    HAND_CMD_GET_FINGER_ANGLE_ALL = 0x10,
    HAND_CMD_GET_FINGER_STOP_PARAM = 0x11,
    HAND_CMD_GET_FORCE_PID = 0x12,
    HAND_CMD_GET_SELF_TEST_LEVEL = 0x20,
    HAND_CMD_GET_BEEP_SWITCH = 0x21,
    HAND_CMD_GET_BUTTON_PRESSED_CNT = 0x22,
    HAND_CMD_GET_UID = 0x23,
    HAND_CMD_GET_BATTERY_VOLTAGE = 0x24,
    HAND_CMD_GET_USAGE_STAT = 0x25,
    HAND_CMD_GET_FINGER_SPEED_CTRL_PARAMS = 0x3D,
    HAND_CMD_GET_MANUFACTURE_DATA = 0x3E,
    HAND_CMD_GET_VENDOR_ID = 0x3F,
    HAND_CMD_RESET = 0x40,
    HAND_CMD_POWER_OFF = 0x41,
    HAND_CMD_SET_ID = 0x42,
    HAND_CMD_CALIBRATE = 0x43,
    HAND_CMD_SET_CALI_DATA = 0x44,
    HAND_CMD_SET_FINGER_PID = 0x45,
    HAND_CMD_SET_FINGER_CURRENT_LIMIT = 0x46,
    HAND_CMD_SET_FINGER_FORCE_TARGET = 0x47,
    HAND_CMD_SET_FINGER_POS_LIMIT = 0x48,
    HAND_CMD_FINGER_START = 0x49,
    HAND_CMD_FINGER_STOP = 0x4A,
    HAND_CMD_SET_FINGER_POS_ABS = 0x4B,
    HAND_CMD_SET_FINGER_POS = 0x4C,
    HAND_CMD_SET_FINGER_ANGLE = 0x4D,
    HAND_CMD_SET_THUMB_ROOT_POS = 0x4E,
    HAND_CMD_SET_FINGER_POS_ABS_ALL = 0x4F,
    HAND_CMD_SET_FINGER_POS_ALL = 0x50,
    HAND_CMD_SET_FINGER_ANGLE_ALL = 0x51,
    HAND_CMD_SET_FINGER_STOP_PARAM = 0x52,
    HAND_CMD_SET_FINGER_FORCE_PID = 0x53,
    HAND_CMD_RESET_FORCE = 0x54,
    HAND_CMD_SET_CUSTOM = 0x5F,
    HAND_CMD_SET_SELF_TEST_LEVEL = 0x60,
    HAND_CMD_SET_BEEP_SWITCH = 0x61,
    HAND_CMD_BEEP = 0x62,
    HAND_CMD_SET_BUTTON_PRESSED_CNT = 0x63,
    HAND_CMD_START_INIT = 0x64,
    HAND_CMD_SET_MANUFACTURE_DATA = 0x65,
    HAND_CMD_SET_FINGER_SPEED_CTRL_PARAMS = 0x66
};

/* Context, hooks and frames. */

/* A new context (reply time-out 255 ms), or NULL when memory is short. mode: HAND_FRAMING_*;
 * ownAddress: source of every request and destination that received frames must carry. */
HandContext* HAND_CreateContext(void* user, int mode, uint8_t ownAddress, HAND_SendFunction send,
                                HAND_ReceiveFunction receive);
/* NULL is ignored. */
void HAND_FreeContext(HandContext* context);
/* The user pointer given at creation; NULL for a NULL context. */
void* HAND_GetUserPointer(const HandContext* context);
/* Installs the process-wide clock and delay; installing again replaces them. */
void HAND_SetTimerFunction(HAND_ClockFunction clock, HAND_DelayFunction delay);
/* The clock in milliseconds; 0 while no clock is installed. */
uint32_t HAND_GetTick(void);
/* Reply time-out of the context's commands in milliseconds; NULL is ignored. */
void HAND_SetCommandTimeOut(HandContext* context, uint16_t ms);
/* Current reply time-out in milliseconds; 0 for a NULL context. */
uint16_t HAND_GetCommandTimeOut(const HandContext* context);

/* XOR of length bytes (destination, source, command, length and payload of a frame). */
uint8_t HAND_Checksum(const uint8_t* bytes, size_t length);
/* Writes one complete frame into frame (room bytes); returns its length, or 0 when the mode is
 * unknown, the payload is above HAND_MAX_REPLY_PAYLOAD bytes or the room is too small. */
size_t HAND_BuildFrame(int mode, uint8_t destination, uint8_t source, uint8_t command,
                       const uint8_t* payload, uint8_t length, uint8_t* frame, size_t room);

/* Feeds one received byte to the context's receiver. */
void HAND_OnData(HandContext* context, uint8_t byte);
/* 1 while a complete frame addressed to this side waits to be decoded. */
int HAND_IsFrameReady(const HandContext* context);

/* Builds and sends one request of at most 63 payload bytes. */
int HAND_SendCmd(HandContext* context, uint8_t address, uint8_t command, const uint8_t* payload,
                 uint8_t length);
/* Waits up to timeoutMs for the reply to the request just sent and copies its payload into buffer.
 * length: room of buffer in, received payload length out (also on HAND_STATUS_BUFFER). buffer NULL:
 * the payload is not looked at. */
int HAND_GetResponse(HandContext* context, uint8_t address, uint8_t command, uint16_t timeoutMs,
                     uint8_t* buffer, uint8_t* length, uint8_t* subError);

/* Read commands. */

int HAND_GetProtocolVersion(HandContext* context, uint8_t node, uint8_t* major, uint8_t* minor,
                            uint8_t* subError);
/* A 4-byte reply gives revision, minor, major; a shorter or longer one minor, major and revision 0. */
int HAND_GetFirmwareVersion(HandContext* context, uint8_t node, uint8_t* major, uint8_t* minor,
                            uint16_t* revision, uint8_t* subError);
int HAND_GetHardwareVersion(HandContext* context, uint8_t node, uint8_t* type, uint8_t* version,
                            uint16_t* bootVersion, uint8_t* subError);
/* motorCount and thumbRootCount: capacity in, count out; a count above its capacity gives 7. A NULL
 * count pointer stands for a capacity of 0. A NULL array is skipped. */
int HAND_GetCaliData(HandContext* context, uint8_t node, uint16_t* endPos, uint16_t* startPos,
                     uint8_t* motorCount, uint16_t* thumbRootPos, uint8_t* thumbRootCount,
                     uint8_t* subError);
int HAND_GetFingerPID(HandContext* context, uint8_t node, uint8_t finger, float* p, float* i, float* d,
                      float* g, uint8_t* subError);
int HAND_GetFingerCurrentLimit(HandContext* context, uint8_t node, uint8_t finger, uint16_t* limit,
                               uint8_t* subError);
int HAND_GetFingerCurrent(HandContext* context, uint8_t node, uint8_t finger, uint16_t* current,
                          uint8_t* subError);
int HAND_GetFingerForceTarget(HandContext* context, uint8_t node, uint8_t finger, uint16_t* target,
                              uint8_t* subError);
/* count: output only, the sensor bytes delivered; data: room for HAND_MAX_TACTILE_BYTES bytes. */
int HAND_GetFingerForce(HandContext* context, uint8_t node, uint8_t finger, uint8_t* count,
                        uint8_t* data, uint8_t* subError);
int HAND_GetFingerPosLimit(HandContext* context, uint8_t node, uint8_t finger, uint16_t* low,
                           uint16_t* high, uint8_t* subError);
/* NULL outputs are skipped. */
int HAND_GetFingerPosAbs(HandContext* context, uint8_t node, uint8_t finger, uint16_t* target,
                         uint16_t* current, uint8_t* subError);
int HAND_GetFingerPos(HandContext* context, uint8_t node, uint8_t finger, uint16_t* target,
                      uint16_t* current, uint8_t* subError);
int HAND_GetFingerAngle(HandContext* context, uint8_t node, uint8_t finger, int16_t* target,
                        int16_t* current, uint8_t* subError);
int HAND_GetThumbRootPos(HandContext* context, uint8_t node, uint16_t* position, uint8_t* presetIndex,
                         uint8_t* subError);
/* count: capacity in, motors delivered out (reply length / 4); a NULL count is a capacity of 0.
 * NULL arrays are skipped. */
int HAND_GetFingerPosAbsAll(HandContext* context, uint8_t node, uint16_t* targets, uint16_t* currents,
                            uint8_t* count, uint8_t* subError);
int HAND_GetFingerPosAll(HandContext* context, uint8_t node, uint16_t* targets, uint16_t* currents,
                         uint8_t* count, uint8_t* subError);
int HAND_GetFingerAngleAll(HandContext* context, uint8_t node, int16_t* targets, int16_t* currents,
                           uint8_t* count, uint8_t* subError);
int HAND_GetFingerStopParam(HandContext* context, uint8_t node, uint8_t finger, uint16_t* stallSpeed,
                            uint16_t* stallCurrent, uint16_t* stopAfterPeriod, uint16_t* retryAfterPeriod,
                            uint8_t* subError);
int HAND_GetForcePID(HandContext* context, uint8_t node, uint8_t finger, float* p, float* i, float* d,
                     float* g, uint8_t* subError);
int HAND_GetSelfTestLevel(HandContext* context, uint8_t node, uint8_t* level, uint8_t* subError);
int HAND_GetBeepSwitch(HandContext* context, uint8_t node, uint8_t* beepSwitch, uint8_t* subError);
int HAND_GetButtonPressedCnt(HandContext* context, uint8_t node, uint8_t* count, uint8_t* subError);
/* uid: room for three words. */
int HAND_GetUID(HandContext* context, uint8_t node, uint32_t* uid, uint8_t* subError);
int HAND_GetBatteryVoltage(HandContext* context, uint8_t node, uint16_t* voltage, uint8_t* subError);
/* perMotor: room for HAND_USAGE_WORDS words, all of which are stored; motorCount above 6 gives 8. */
int HAND_GetUsageStat(HandContext* context, uint8_t node, uint32_t* total, uint32_t* perMotor,
                      uint8_t motorCount, uint8_t* subError);
int HAND_GetFingerSpeedCtrlParams(HandContext* context, uint8_t node, uint16_t* brakeDistance,
                                  uint16_t* accelerateDistance, float* speedRatio, uint8_t* subError);
/* length: room in, reply length out (also on 4, when nothing is copied). */
int HAND_GetManufactureData(HandContext* context, uint8_t node, uint8_t* data, uint8_t* length,
                            uint8_t* subError);
int HAND_GetVendorID(HandContext* context, uint8_t node, uint16_t* vendorId, uint8_t* subError);

/* Write commands: the reply is awaited and checked, its payload ignored. */

int HAND_Reset(HandContext* context, uint8_t node, uint8_t mode, uint8_t* subError);
int HAND_PowerOff(HandContext* context, uint8_t node, uint8_t* subError);
int HAND_SetID(HandContext* context, uint8_t node, uint8_t newId, uint8_t* subError);
int HAND_Calibrate(HandContext* context, uint8_t node, uint16_t key, uint8_t* subError);
/* n end and start points, m thumb-root points; a request above 32 bytes (2 + 4n + 2m) gives 7 and
 * sends nothing. */
int HAND_SetCaliData(HandContext* context, uint8_t node, const uint16_t* endPos, const uint16_t* startPos,
                     uint8_t n, const uint16_t* thumbRootPos, uint8_t m, uint8_t* subError);
int HAND_SetFingerPID(HandContext* context, uint8_t node, uint8_t finger, float p, float i, float d,
                      float g, uint8_t* subError);
int HAND_SetFingerCurrentLimit(HandContext* context, uint8_t node, uint8_t finger, uint16_t limit,
                               uint8_t* subError);
int HAND_SetFingerForceTarget(HandContext* context, uint8_t node, uint8_t finger, uint16_t target,
                              uint8_t* subError);
int HAND_SetFingerPosLimit(HandContext* context, uint8_t node, uint8_t finger, uint16_t low,
                           uint16_t high, uint8_t* subError);
int HAND_FingerStart(HandContext* context, uint8_t node, uint8_t finger, uint8_t* subError);
int HAND_FingerStop(HandContext* context, uint8_t node, uint8_t finger, uint8_t* subError);
int HAND_SetFingerPosAbs(HandContext* context, uint8_t node, uint8_t finger, uint16_t position,
                         uint8_t speed, uint8_t* subError);
int HAND_SetFingerPos(HandContext* context, uint8_t node, uint8_t finger, uint16_t position, uint8_t speed,
                      uint8_t* subError);
int HAND_SetFingerAngle(HandContext* context, uint8_t node, uint8_t finger, int16_t angle, uint8_t speed,
                        uint8_t* subError);
/* Sends the two bytes in argument order. */
int HAND_SetThumbRootPos(HandContext* context, uint8_t node, uint8_t value0, uint8_t value1,
                         uint8_t* subError);
/* count motors (at most 6, else 8 before anything is sent), each as position, speed. */
int HAND_SetFingerPosAbsAll(HandContext* context, uint8_t node, const uint16_t* positions,
                            const uint8_t* speeds, uint8_t count, uint8_t* subError);
int HAND_SetFingerPosAll(HandContext* context, uint8_t node, const uint16_t* positions,
                         const uint8_t* speeds, uint8_t count, uint8_t* subError);
int HAND_SetFingerAngleAll(HandContext* context, uint8_t node, const int16_t* angles, const uint8_t* speeds,
                           uint8_t count, uint8_t* subError);
int HAND_SetFingerStopParam(HandContext* context, uint8_t node, uint8_t finger, uint16_t stallSpeed,
                            uint16_t stallCurrent, uint16_t stopAfterPeriod, uint16_t retryAfterPeriod,
                            uint8_t* subError);
int HAND_SetFingerForcePID(HandContext* context, uint8_t node, uint8_t finger, float p, float i, float d,
                           float g, uint8_t* subError);
int HAND_ResetForce(HandContext* context, uint8_t node, uint8_t* subError);
/* Sends length bytes of data (at most 63) and receives the reply payload into the same buffer;
 * replyLength: room of data in, reply length out. */
int HAND_SetCustom(HandContext* context, uint8_t node, uint8_t* data, uint8_t length, uint8_t* replyLength,
                   uint8_t* subError);
int HAND_SetSelfTestLevel(HandContext* context, uint8_t node, uint8_t level, uint8_t* subError);
int HAND_SetBeepSwitch(HandContext* context, uint8_t node, uint8_t beepSwitch, uint8_t* subError);
int HAND_Beep(HandContext* context, uint8_t node, uint16_t duration, uint8_t* subError);
int HAND_SetButtonPressedCnt(HandContext* context, uint8_t node, uint8_t count, uint8_t* subError);
int HAND_StartInit(HandContext* context, uint8_t node, uint8_t* subError);
/* Sends the bytes unchanged; a length of 64 or more gives 7. */
int HAND_SetManufactureData(HandContext* context, uint8_t node, const uint8_t* data, uint8_t length,
                            uint8_t* subError);
int HAND_SetFingerSpeedCtrlParams(HandContext* context, uint8_t node, uint16_t brakeDistance,
                                  uint16_t accelerateDistance, float speedRatio, uint8_t* subError);

#ifdef __cplusplus
}
#endif

#endif
