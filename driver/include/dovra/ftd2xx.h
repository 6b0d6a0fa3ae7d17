// SPDX-License-Identifier: MIT
/* The entry points that our libftd2xx exports, those of the entry list (d2xx_entries.def) and
   the optional ones beside them, for code that links it directly (its tests and benchmark). The
   reader itself binds them at run time through the d2xx.h typedefs. */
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

#define DOVRA_D2XX_ENTRY(name, parameters) \
  DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_##name parameters;
#include "dovra/d2xx_entries.def"
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_GetModemStatus(FT_HANDLE handle, FT_ULONG* status);
DOVRA_FTD2XX_EXPORT FT_STATUS FT_API FT_SetLatencyTimer(FT_HANDLE handle, FT_UCHAR milliseconds);

#ifdef __cplusplus
}
#endif

#endif /* DOVRA_FTD2XX_H */
