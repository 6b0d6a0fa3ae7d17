// SPDX-License-Identifier: MIT
/* Control of the fake D2XX library that tests load in place of the driver. Exported from the
   same libftd2xx.so as the entry points, so a test scripts and inspects the very copy that the
   code under test calls. Every function is thread-safe. */
#ifndef DOVRA_FAKE_D2XX_CONTROL_H
#define DOVRA_FAKE_D2XX_CONTROL_H

#include "dovra/d2xx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Behaviour without a script: one device (index 0); FT_Open hands out FakeD2xx_DeviceHandle()
   and every call returns FT_OK. A call whose handle is not that of the open device returns
   FT_INVALID_HANDLE and does nothing else. With no pass script and no image server, the receive
   queue stays empty. */

/* A program that a test runs as a user would (the Windows end-to-end tests) cannot script the
   fake in-process; the fake then takes its script from the environment when it is first used:
     DOVRA_FAKE_D2XX_IMAGE=FILE            serve FILE's bytes as the image (see the image server)
     DOVRA_FAKE_D2XX_BYTES_PER_QUERY=N     bytes arriving per queue query, 500 if not given
     DOVRA_FAKE_D2XX_STATUS=FT_Open=2,...  every call of each named entry point returns that status
     DOVRA_FAKE_D2XX_HANG_UP=1             once the image has all been sent and read, every
                                           FT_GetQueueStatus fails with FT_IO_ERROR (a pulled cable)
     DOVRA_FAKE_D2XX_LOG=FILE              the call log, one entry a line, written to FILE when the
                                           library is unloaded (at the latest when the process ends)
   FakeD2xx_Reset forgets that script like any other. */

/* Forgets every script, the hook, the log and the counters, and closes the device. */
void FakeD2xx_Reset(void);

/* "complete", or the name of the variant that lacks some entry points. */
const char* FakeD2xx_Variant(void);

/* --- Statuses. `entry` is an exported name such as "FT_SetBaudRate"; the functions return 0
   for a name the fake does not know. A call that gets a non-zero scripted status does nothing
   else: FT_Open opens nothing, FT_Close leaves the device open, FT_Purge clears nothing, FT_Write
   is not seen by the image server and FT_Read delivers nothing; FT_Read and FT_Write then set
   their count to 0, FT_GetQueueStatus leaves its count as it was. */
int FakeD2xx_SetStatus(const char* entry, FT_STATUS status); /* every call */
/* The call-th call (from 1) of `entry`; wins over FakeD2xx_SetStatus. */
int FakeD2xx_SetStatusForCall(const char* entry, FT_DWORD call, FT_STATUS status);

/* --- Line status. The call-th call (from 1) of FT_GetModemStatus, which only the complete
   variant exports, reports `status` (FT_LINE_STATUS_OVERRUN for a receive overrun, and the
   other FT_LINE_STATUS_ bits); every other call reports 0. FT_SetLatencyTimer, also the
   complete variant's only, returns FT_OK unless a status is scripted for it. */
void FakeD2xx_SetModemStatusForCall(FT_DWORD call, FT_ULONG status);

/* --- Receive-loop script. Each FT_GetQueueStatus takes the next pass: it reports queueCount
   and returns queueStatus. The next FT_Read delivers the pass's bytes, never more than it asks
   for (the rest is dropped), and returns readStatus. Once the script is used up, the image
   server answers, or the queue stays at 0. */
void FakeD2xx_AddPass(FT_DWORD queueCount, FT_STATUS queueStatus, FT_STATUS readStatus,
                      const unsigned char* bytes, FT_DWORD byteCount);

/* --- Image server: behaves like the logger on the other end of the cable. The start command
   0x01 (re)starts the stream, 0xFA pauses it, 0xFB resumes it. While it streams, each
   FT_GetQueueStatus makes the next bytesPerQuery bytes arrive in the receive queue; FT_Read
   takes from that queue and FT_Purge with FT_PURGE_RX empties it. */
typedef struct FakeD2xxServer {
  const unsigned char* image; /* sent in order after the start command */
  FT_DWORD imageSize;
  const unsigned char* extra; /* sent right after the image, like a logger that sends too much */
  FT_DWORD extraSize;
  const unsigned char* noise; /* already waiting when the start command has been written */
  FT_DWORD noiseSize;
  FT_DWORD bytesPerQuery; /* 0: all the rest at once */
  FT_DWORD bufferLimit;   /* 0: unlimited; else bytes arriving while this many wait unread
                             are dropped, as a cable with a small buffer drops them */
} FakeD2xxServer;
void FakeD2xx_ServeImage(const FakeD2xxServer* server); /* copies the bytes */
FT_DWORD FakeD2xx_ServerSent(void);    /* bytes of image and extra that left the server */
FT_DWORD FakeD2xx_ServerDropped(void); /* of those, the bytes the full buffer dropped */

/* --- What was called. Each call is one log entry such as "FT_Open(0)", "FT_SetTimeouts(3000,
   3000)", "FT_Read(600)", "FT_Write(FA)" (the bytes written, in hex), "FT_Close()"; handles are
   not shown (see FakeD2xx_InvalidHandleCalls). The log keeps the first 524288 calls; the
   counters count every call. */
FT_DWORD FakeD2xx_LogSize(void);
/* Copies entry `index` into `text` (cut to capacity - 1 bytes and NUL-terminated when capacity
   is not 0) and returns its full length; 0 for an index past the end. */
FT_DWORD FakeD2xx_LogEntry(FT_DWORD index, char* text, FT_DWORD capacity);
int FakeD2xx_LogOverflowed(void);
FT_DWORD FakeD2xx_Calls(const char* entry); /* calls of `entry` so far */
FT_DWORD FakeD2xx_InvalidHandleCalls(void); /* calls whose handle was not the open device's */
FT_HANDLE FakeD2xx_DeviceHandle(void);      /* the handle FT_Open hands out */
int FakeD2xx_DeviceIsOpen(void);

/* --- Synchronisation with code under test on another thread. */
/* Called on the caller's thread at the end of every entry point, after its effect and outside
   the fake's lock, so it may use these functions; `call` counts the calls of `entry` from 1. */
typedef void (*FakeD2xxHook)(const char* entry, FT_DWORD call, void* context);
void FakeD2xx_SetHook(FakeD2xxHook hook, void* context);
/* Waits until `entry` has been called `count` times; 1 when it has, 0 on time-out. */
int FakeD2xx_WaitForCalls(const char* entry, FT_DWORD count, FT_DWORD timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* DOVRA_FAKE_D2XX_CONTROL_H */
