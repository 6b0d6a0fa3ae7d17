// SPDX-License-Identifier: MIT
/* The D2XX C interface as the vendor documents it: types, status values, flags and the entry
   points the reader binds (those of the entry list, d2xx_entries.def, and the optional ones).
   Shared by the binding (link/) and by our own driver library (driver/). */
#ifndef DOVRA_D2XX_H
#define DOVRA_D2XX_H

#include <stdint.h>

#ifdef _WIN32
#define FT_API __stdcall /* WINAPI: a no-op on x64, the real convention on 32-bit Windows */
#else
#define FT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A C interface: typedef, as the vendor's header has it. */
/* NOLINTBEGIN(modernize-use-using) */

typedef void* FT_HANDLE;
typedef uint32_t FT_STATUS; /* ULONG: 32 bits on every platform the vendor ships */
typedef uint32_t FT_DWORD;
typedef uint32_t FT_ULONG;
typedef uint16_t FT_USHORT;
typedef uint8_t FT_UCHAR;

enum {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_INVALID_ARGS = 16,
  FT_NOT_SUPPORTED = 17,
  FT_OTHER_ERROR = 18
};

/* FT_Purge masks */
#define FT_PURGE_RX 1u
#define FT_PURGE_TX 2u

/* FT_SetDataCharacteristics */
#define FT_BITS_8 ((FT_UCHAR)8)
#define FT_BITS_7 ((FT_UCHAR)7)
#define FT_STOP_BITS_1 ((FT_UCHAR)0)
#define FT_STOP_BITS_2 ((FT_UCHAR)2)
#define FT_PARITY_NONE ((FT_UCHAR)0)
#define FT_PARITY_ODD ((FT_UCHAR)1)
#define FT_PARITY_EVEN ((FT_UCHAR)2)
#define FT_PARITY_MARK ((FT_UCHAR)3)
#define FT_PARITY_SPACE ((FT_UCHAR)4)

/* FT_SetFlowControl */
#define FT_FLOW_NONE ((FT_USHORT)0x0000)
#define FT_FLOW_RTS_CTS ((FT_USHORT)0x0100)
#define FT_FLOW_DTR_DSR ((FT_USHORT)0x0200)
#define FT_FLOW_XON_XOFF ((FT_USHORT)0x0400)

/* FT_ListDevices and FT_OpenEx flags */
#define FT_LIST_NUMBER_ONLY 0x80000000u
#define FT_LIST_BY_INDEX 0x40000000u
#define FT_LIST_ALL 0x20000000u
#define FT_OPEN_BY_SERIAL_NUMBER 1u
#define FT_OPEN_BY_DESCRIPTION 2u
#define FT_OPEN_BY_LOCATION 4u

/* The entry points' types, FT_WriteFn and so on, in the order the reader binds them, and the
   name under which each is exported ("FT_Write" for Write). */
#define DOVRA_D2XX_ENTRY_NAME(name) "FT_" #name
#define DOVRA_D2XX_ENTRY(name, parameters) typedef FT_STATUS(FT_API* FT_##name##Fn) parameters;
#include "dovra/d2xx_entries.def"

/* Beside the entry list, and optional: a library without them works all the same. */
/* The modem status in byte 0, the line status in byte 1: its OE bit is a receive overrun, PE a
   parity error, FE a framing error and BI a break, each a byte that did not arrive as sent. */
#define DOVRA_D2XX_MODEM_STATUS_NAME "FT_GetModemStatus"
typedef FT_STATUS(FT_API* FT_GetModemStatusFn)(FT_HANDLE, FT_ULONG*);
#define FT_LINE_STATUS_OVERRUN (0x02u << 8)
#define FT_LINE_STATUS_PARITY (0x04u << 8)
#define FT_LINE_STATUS_FRAMING (0x08u << 8)
#define FT_LINE_STATUS_BREAK (0x10u << 8)
#define FT_LINE_STATUS_ERRORS \
  (FT_LINE_STATUS_OVERRUN | FT_LINE_STATUS_PARITY | FT_LINE_STATUS_FRAMING | FT_LINE_STATUS_BREAK)
/* How long the cable holds received bytes that do not fill a USB packet before it hands them
   over, in milliseconds: 2 to 255 (the vendor's range), 16 when the cable is new. */
#define DOVRA_D2XX_LATENCY_TIMER_NAME "FT_SetLatencyTimer"
typedef FT_STATUS(FT_API* FT_SetLatencyTimerFn)(FT_HANDLE, FT_UCHAR);
#define DOVRA_D2XX_LOWEST_LATENCY_MS 2u
#define DOVRA_D2XX_HIGHEST_LATENCY_MS 255u

/* NOLINTEND(modernize-use-using) */

#ifdef __cplusplus
}
#endif

#endif /* DOVRA_D2XX_H */
