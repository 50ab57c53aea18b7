# Builds the image pack from pictures/catalog.tsv, in catalogue order; with -DMIN_ID=N only the
# pictures whose id is N or more.
# cmake -DPNGPACK=tool -DPICTURES=dir -DPACK=out [-DMIN_ID=N] -P pack.cmake
file(STRINGS ${PICTURES}/catalog.tsv lines)
set(args)
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" cells "${line}")
  list(GET cells 0 id)
  list(GET cells 1 file)
  if(DEFINED MIN_ID AND id LESS MIN_ID)
    continue()
  endif()
  list(APPEND args "${id}=${PICTURES}/${file}")
endforeach()
execute_process(COMMAND ${PNGPACK} build ${PACK} ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "valdmoor-pngpack build failed (${rc})")
endif()
