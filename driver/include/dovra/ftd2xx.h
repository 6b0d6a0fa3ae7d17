/* The thirteen entry points that our libftd2xx exports, for code that links it directly (its
   tests and benchmark). The reader itself binds them at run time through the d2xx.h typedefs. */
#ifndef DOVRA_FTD2XX_H
#define DOVRA_FTD2XX_H

#include "dovra/d2xx.h"

#if defined(__GNUC__)
#define DOVRA_FTD2XX_EXPORT __attribute__((visibility("default")))
#else
#define DOVRA_FTD2XX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_Write(FT_HANDLE handle, void* buffer, FT_DWORD count,
                                              FT_DWORD* written);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_Read(FT_HANDLE handle, void* buffer, FT_DWORD count,
                                             FT_DWORD* returned);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_Open(int deviceNumber, FT_HANDLE* handle);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_OpenEx(void* arg, FT_DWORD flags, FT_HANDLE* handle);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_ListDevices(void* arg1, void* arg2, FT_DWORD flags);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_Close(FT_HANDLE handle);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_ResetDevice(FT_HANDLE handle);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_Purge(FT_HANDLE handle, FT_ULONG mask);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_SetTimeouts(FT_HANDLE handle, FT_ULONG readTimeoutMs,
                                                    FT_ULONG writeTimeoutMs);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_GetQueueStatus(FT_HANDLE handle, FT_DWORD* rxBytes);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_SetBaudRate(FT_HANDLE handle, FT_ULONG baudRate);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_SetDataCharacteristics(FT_HANDLE handle,
                                                               FT_UCHAR wordLength,
                                                               FT_UCHAR stopBits, FT_UCHAR parity);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_SetFlowControl(FT_HANDLE handle, FT_USHORT flowControl,
                                                       FT_UCHAR xon, FT_UCHAR xoff);

#ifdef __cplusplus
}
#endif

#endif /* DOVRA_FTD2XX_H */
