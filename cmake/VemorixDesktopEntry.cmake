# The desktop entry of an installed program. Its Exec and TryExec keys name the program by the
# prefix given to cmake --install, which may hold any character: a space, a quote, a dollar, a
# backslash or a percent sign. Each is quoted and escaped as desktop entries want it, and
# the entry written is checked with desktop-file-validate (where it is installed), so that an
# entry the desktop would not start ends the install with an error instead of being left behind.
#
# This file is also read by the install step itself, which uses the functions below.

# A value of type string: backslash, newline, tab and carriage return escaped.
function(vemo_desktop_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A path as one argument of an Exec key: in double quotes, where ", `, $ and \ take a backslash;
# a percent sign doubled, as field codes are; then the whole as a string value.
function(vemo_desktop_exec_argument out path)
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(REPLACE "`" "\\`" path "${path}")
  string(REPLACE "$" "\\$" path "${path}")
  string(REPLACE "%" "%%" path "${path}")
  vemo_desktop_string(path "\"${path}\"")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# vemo_install_desktop_entry(TEMPLATE DESTINATION NAME COMPONENT PROGRAM): when installing, writes
# TEMPLATE configured (@VAR@ only) as <prefix>/DESTINATION/NAME, where @EXEC_PROGRAM@ is the
# installed program <prefix>/PROGRAM as the first argument of an Exec key and @TRYEXEC_PROGRAM@
# the same path as a TryExec value; then validates the entry.
function(vemo_install_desktop_entry template destination name component program)
  install(CODE "
    include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
    set(out \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\")
    vemo_desktop_exec_argument(EXEC_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${program}\")
    vemo_desktop_string(TRYEXEC_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${program}\")
    message(STATUS \"Installing: \${out}\")
    configure_file([==[${template}]==] \"\${out}\" @ONLY)
    find_program(VEMO_DESKTOP_FILE_VALIDATE desktop-file-validate)
    if(VEMO_DESKTOP_FILE_VALIDATE)
      execute_process(COMMAND \"\${VEMO_DESKTOP_FILE_VALIDATE}\" \"\${out}\"
                      RESULT_VARIABLE valid OUTPUT_VARIABLE report ERROR_VARIABLE report)
      if(NOT valid EQUAL 0)
        message(FATAL_ERROR \"The desktop entry written is not valid: no desktop would start the \"
                            \"program from it (the prefix may hold characters an entry cannot carry).\\n\"
                            \"\${report}\")
      endif()
    else()
      message(STATUS \"desktop-file-validate is not installed: the desktop entry is not checked\")
    endif()
  " COMPONENT ${component})
endfunction()
