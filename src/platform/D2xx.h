// Our own small USB-serial device API, shaped like the driver library the link was designed
// around: a status code per call, a handle per open device, a receive queue filled by the
// backend that signals a registered event when bytes arrive, and an identity (EEPROM) read.
// Devices come from the backends in DeviceBackend.h: real serial ports first, then the
// simulated units named by ZANTREL_SIMULATE.
#pragma once

#include <cstdint>

namespace zantrel {
class AutoResetEvent;
}

using FT_STATUS = std::uint32_t;
using FT_HANDLE = struct FtDevice*;
using DWORD = std::uint32_t;

constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
constexpr FT_STATUS FT_EEPROM_READ_FAILED = 11;
constexpr FT_STATUS FT_OTHER_ERROR = 18;

// FT_ListDevices flags. FT_OPEN_BY_* are also the FT_OpenEx flags.
constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000u;
constexpr DWORD FT_LIST_BY_INDEX = 0x40000000u;
constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;

// Text buffers handed to FT_ListDevices hold this many bytes, terminator included.
constexpr int FT_LIST_TEXT_SIZE = 256;

constexpr DWORD FT_EVENT_RXCHAR = 1;

constexpr std::uint8_t FT_BITS_8 = 8;
constexpr std::uint8_t FT_STOP_BITS_1 = 0;
constexpr std::uint8_t FT_PARITY_NONE = 0;
constexpr std::uint16_t FT_FLOW_NONE = 0;

// Identity block of a device. The caller aims the four text pointers at buffers of
// FT_EE_TEXT_SIZE bytes; FT_EE_Read fills them as terminated strings.
constexpr int FT_EE_TEXT_SIZE = 64;
struct FT_PROGRAM_DATA {
    DWORD Signature1 = 0;
    DWORD Signature2 = 0xFFFFFFFFu;
    DWORD Version = 1;
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    char* Manufacturer = nullptr;
    char* ManufacturerId = nullptr;
    char* Description = nullptr;
    char* SerialNumber = nullptr;
};

// FT_LIST_NUMBER_ONLY: pArg1 is a DWORD* that receives the device count.
// FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER or FT_OPEN_BY_DESCRIPTION: pArg1 is the index
// (an integer carried in the pointer), pArg2 a FT_LIST_TEXT_SIZE-byte buffer for the text.
FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags);
// flags FT_OPEN_BY_SERIAL_NUMBER: pArg1 is the serial number text. FT_DEVICE_NOT_FOUND when
// nothing listed has it, FT_DEVICE_NOT_OPENED when the device is held (by this program or
// another), FT_IO_ERROR when it cannot be opened for another reason.
FT_STATUS FT_OpenEx(void* pArg1, DWORD flags, FT_HANDLE* pHandle);
// Baud rate = 3 000 000 / divisor; serial ports use the nearest standard rate.
FT_STATUS FT_SetDivisor(FT_HANDLE handle, std::uint16_t divisor);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                    std::uint8_t stopBits, std::uint8_t parity);
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                            std::uint8_t xoff);
FT_STATUS FT_SetDtr(FT_HANDLE handle);
FT_STATUS FT_ClrDtr(FT_HANDLE handle);
FT_STATUS FT_SetRts(FT_HANDLE handle);
FT_STATUS FT_ClrRts(FT_HANDLE handle);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeoutMs, DWORD writeTimeoutMs);
// mask FT_EVENT_RXCHAR: event is set whenever bytes are appended to the receive queue
// (and once at registration if bytes already wait). mask 0 unregisters.
FT_STATUS FT_SetEventNotification(FT_HANDLE handle, DWORD mask, zantrel::AutoResetEvent* event);
FT_STATUS FT_GetStatus(FT_HANDLE handle, DWORD* rxQueueBytes, DWORD* txQueueBytes,
                       DWORD* eventStatus);
// Returns what is queued, waiting up to the read timeout for the rest.
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead);
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data);
