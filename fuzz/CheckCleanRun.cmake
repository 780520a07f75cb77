# Runs a replay program over its corpus with a temporary folder of its own and fails when
# the program fails or leaves anything in that folder.
# -DPROGRAM=... -DCORPUS=... -DFOLDER=...
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
set(ENV{TMPDIR} ${FOLDER})
execute_process(COMMAND ${PROGRAM} ${CORPUS} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
file(GLOB left ${FOLDER}/*)
file(REMOVE_RECURSE ${FOLDER})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${status}")
endif()
if(left)
  message(FATAL_ERROR "${PROGRAM} left in the temporary folder: ${left}")
endif()
