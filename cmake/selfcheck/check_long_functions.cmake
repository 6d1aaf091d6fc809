# Runs scripts/long-functions --limit 0 on FIXTURE and checks that it lists exactly the
# functions One and Two of it.
execute_process(COMMAND python3 ${SCRIPT} --limit 0 ${FIXTURE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
string(REGEX MATCHALL "[A-Za-z_:]+\n" names "${out}")
string(REPLACE "\n" "" names "${names}")
if(NOT names STREQUAL "One;Two")
  message(FATAL_ERROR "long-functions listed '${names}' (want One;Two):\n${out}")
endif()
