# Runs the fuzz target RUNS times from the seeds, starting from an empty
# scratch corpus so that every run begins alike.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/corpus ${SCRATCH}/artifacts)
if(NOT EXISTS ${SEEDS})
  message(FATAL_ERROR "no seed corpus at ${SEEDS}: build the fuzz_seeds target first")
endif()
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -dict=${DICT} -print_final_stats=1
          -artifact_prefix=${SCRATCH}/artifacts/ ${SCRATCH}/corpus ${SEEDS}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  get_filename_component(name ${FUZZER} NAME)
  message(FATAL_ERROR "${name} failed (${rc}); the input that broke it is in ${SCRATCH}/artifacts")
endif()
