# Runs quorvel-expand and compares what it prints (stdout and stderr merged,
# in the order written) and its exit status with the expected ones.
#
#   cmake -DTOOL=... -DEXPECTED=file.out -DEXIT=n -DARGS=a;b -DACTUAL_DIR=dir
#         [-DENV=K=V] -P run_golden.cmake
#
# With QUORVEL_UPDATE_GOLDEN=1 in the environment, writes the expected file
# instead of comparing.
set(command ${TOOL} ${ARGS})
if(DEFINED ENV)
  set(command ${CMAKE_COMMAND} -E env ${ENV} ${command})
endif()
execute_process(COMMAND ${command}
  OUTPUT_VARIABLE actual
  ERROR_VARIABLE actual
  RESULT_VARIABLE status)

if("$ENV{QUORVEL_UPDATE_GOLDEN}" STREQUAL "1")
  file(WRITE ${EXPECTED} "${actual}")
  message(STATUS "wrote ${EXPECTED}")
  set(expected "${actual}")
else()
  file(READ ${EXPECTED} expected)
endif()

if(NOT actual STREQUAL expected)
  get_filename_component(name ${EXPECTED} NAME)
  set(actual_file ${ACTUAL_DIR}/${name}.actual)
  file(WRITE ${actual_file} "${actual}")
  message(FATAL_ERROR
    "output differs from ${EXPECTED}; it is in ${actual_file}:\n${actual}")
endif()
if(NOT status STREQUAL EXIT)
  message(FATAL_ERROR "exit status ${status}, expected ${EXIT}:\n${actual}")
endif()
