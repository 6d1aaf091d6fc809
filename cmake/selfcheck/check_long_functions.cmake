# Runs scripts/long-functions --limit 0 on FIXTURE and checks that it lists exactly the
# functions One, Two, Three and Four of it, Three and Four with their lengths (4 lines each).
execute_process(COMMAND python3 ${SCRIPT} --limit 0 ${FIXTURE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
string(REGEX MATCHALL "[A-Za-z_:]+\n" names "${out}")
string(REPLACE "\n" "" names "${names}")
if(NOT names STREQUAL "One;Two;Three;Four")
  message(FATAL_ERROR "long-functions listed '${names}' (want One;Two;Three;Four):\n${out}")
endif()
foreach(name Three Four)
  if(NOT out MATCHES " 4  [^\n]*  ${name}\n")
    message(FATAL_ERROR "long-functions gave ${name} a wrong length:\n${out}")
  endif()
endforeach()
