# The libraries the engine links, found the same way when the engine is built and when a program
# loads the installed package. Libraries without a CMake package of their own become imported
# targets named Vemorix::<name>. The package's config file defines vemo_find_dependency as
# find_dependency, which reports the package as not found when one is missing.
if(NOT COMMAND vemo_find_dependency)
  macro(vemo_find_dependency)
    find_package(${ARGN} REQUIRED)
  endmacro()
endif()

# Finds one library and its header folder and makes them the imported target Vemorix::<name>.
function(vemo_import_library name library header)
  if(TARGET Vemorix::${name})
    return()
  endif()
  find_library(VEMO_${name}_LIBRARY ${library})
  find_path(VEMO_${name}_INCLUDE_DIR ${header})
  if(NOT VEMO_${name}_LIBRARY OR NOT VEMO_${name}_INCLUDE_DIR)
    set(message "Vemorix needs the library ${library} with its header ${header}")
    if(CMAKE_FIND_PACKAGE_NAME STREQUAL "Vemorix")
      # Loading the package: find_package reports it as not found with this message.
      set(Vemorix_FOUND FALSE PARENT_SCOPE)
      set(Vemorix_NOT_FOUND_MESSAGE "${message}" PARENT_SCOPE)
      return()
    endif()
    message(FATAL_ERROR "${message}")
  endif()
  add_library(Vemorix::${name} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Vemorix::${name} PROPERTIES IMPORTED_LOCATION "${VEMO_${name}_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${VEMO_${name}_INCLUDE_DIR}")
endfunction()
