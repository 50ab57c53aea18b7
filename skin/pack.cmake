# Builds the image pack from pictures/catalog.tsv, in catalogue order.
# cmake -DPNGPACK=tool -DPICTURES=dir -DPACK=out -P pack.cmake
file(STRINGS ${PICTURES}/catalog.tsv lines)
set(args)
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" cells "${line}")
  list(GET cells 0 id)
  list(GET cells 1 file)
  list(APPEND args "${id}=${PICTURES}/${file}")
endforeach()
execute_process(COMMAND ${PNGPACK} build ${PACK} ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "valdmoor-pngpack build failed (${rc})")
endif()
