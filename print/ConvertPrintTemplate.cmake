# Converts the print template's flat ODT source into the Word 97 template.
#   cmake -DSOFFICE=... -DSOURCE=.../Ondrevel.fodt -DOUTPUT=.../dot/Ondrevel.dot -P ConvertPrintTemplate.cmake
# The office runs with a throwaway profile of its own, so the conversion never
# hands itself over to (or clashes with) an office that is already running.

foreach(_var SOFFICE SOURCE OUTPUT)
  if(NOT ${_var})
    message(FATAL_ERROR "ConvertPrintTemplate: ${_var} not given")
  endif()
endforeach()

execute_process(COMMAND mktemp -d /tmp/ondrevel-dot-XXXXXX
                OUTPUT_VARIABLE _work OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT IS_DIRECTORY "${_work}")
  message(FATAL_ERROR "ConvertPrintTemplate: cannot make a temporary folder")
endif()

get_filename_component(_name "${SOURCE}" NAME_WE)
execute_process(
  COMMAND "${SOFFICE}" "-env:UserInstallation=file://${_work}/profile" --headless --norestore
          --convert-to "dot:MS Word 97 Vorlage" --outdir "${_work}/out" "${SOURCE}"
  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err
  TIMEOUT 300)
set(_converted "${_work}/out/${_name}.dot")
if(NOT _rc EQUAL 0 OR NOT EXISTS "${_converted}")
  file(REMOVE_RECURSE "${_work}")
  message(FATAL_ERROR "ConvertPrintTemplate: the office did not convert ${SOURCE} (${_rc})\n${_out}\n${_err}")
endif()

get_filename_component(_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
file(COPY_FILE "${_converted}" "${OUTPUT}")
file(REMOVE_RECURSE "${_work}")
