# SPDX-License-Identifier: MIT
# Makes the package afresh, so that no test reads one left from an earlier run:
#   cmake -DCPACK=cpack -DCONFIG=CPackConfig.cmake -DOUT=folder -DPACKAGE=file -P make_package.cmake
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${OUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status})")
endif()
if(NOT EXISTS "${PACKAGE}")
  message(FATAL_ERROR "cpack made no ${PACKAGE}")
endif()
message(STATUS "made ${PACKAGE}")
