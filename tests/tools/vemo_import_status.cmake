# Runs vemo_import on three dotXSI models and checks its exit status and the container it leaves:
# a model with triangles imports (0), a material library alone is stored with a warning (3), and
# a model that yields nothing is refused (1) and leaves no container.
#   cmake -DTOOL=<vemo_import> -DDATA=<tests/data/xsi> -DWORK=<scratch folder> -P vemo_import_status.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(expect_status model container status)
  execute_process(COMMAND "${TOOL}" "${DATA}/${model}" "${WORK}/${container}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL status)
    message(FATAL_ERROR "${model}: exit status ${result}, expected ${status}\n${out}\n${err}")
  endif()
  set(last_error "${err}" PARENT_SCOPE)
endfunction()

expect_status(cube_and_ribbon_36.xsi scene.vemo 0)
if(NOT EXISTS "${WORK}/scene.vemo")
  message(FATAL_ERROR "the model's container was not written")
endif()

expect_status(materials_only_36.xsi materials.vemo 3)
if(NOT EXISTS "${WORK}/materials.vemo" OR NOT last_error MATCHES "warning: dotXSI 3: no polygon could be read")
  message(FATAL_ERROR "the material library was not stored with its warning: ${last_error}")
endif()

expect_status(header_only_36.xsi nothing.vemo 1)
if(EXISTS "${WORK}/nothing.vemo" OR NOT last_error MATCHES "no polygon could be read from the dotXSI 3 data")
  message(FATAL_ERROR "a model that yields nothing was not refused: ${last_error}")
endif()
