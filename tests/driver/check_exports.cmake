# Lists the symbols the driver library defines for others and compares them with the D2XX set.
set(expected FT_Close FT_GetQueueStatus FT_ListDevices FT_Open FT_OpenEx FT_Purge FT_Read
             FT_ResetDevice FT_SetBaudRate FT_SetDataCharacteristics FT_SetFlowControl
             FT_SetTimeouts FT_Write)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${listing}")
list(TRANSFORM names STRIP)
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
