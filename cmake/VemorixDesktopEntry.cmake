# The desktop entry of an installed program. Its Exec and TryExec keys name the program by the
# prefix given to cmake --install, which may hold a space, a quote, a dollar or a backtick: each
# is quoted and escaped as desktop entries want it, and the entry written is checked with
# desktop-file-validate (where it is installed), so that an entry the desktop would not start
# ends the install with an error instead of being left behind. A prefix that no entry can name
# is refused before the entry is written (see vemo_desktop_prefix_problem).
#
# This file is also read by the install step itself, which uses the functions below, and by
# tools/install_app.sh, which checks its prefix before building anything (see the end):
#   cmake -D VEMO_DESKTOP_PREFIX=PREFIX -P cmake/VemorixDesktopEntry.cmake

# Why a desktop entry cannot name a program under PREFIX, or "" when it can: a control character
# cannot stand in an entry; a percent sign inside a quoted argument is left undefined by desktop
# entries and GLib's loader refuses the entry; text that is not UTF-8 is refused by GLib; and
# cmake --install takes a backslash for a folder separator, so the files would not go there.
function(vemo_desktop_prefix_problem out prefix)
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127
         controls)
  # The bytes that bound UTF-8 sequences: x80 is byte 0x80, and so on.
  foreach(byte 128 143 144 159 160 191 194 223 224 225 236 237 238 239 240 241 243 244 255)
    math(EXPR hex "${byte}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "x" hex "${hex}")
    string(ASCII ${byte} ${hex})
  endforeach()
  set(tail "[${x80}-${xbf}]")
  set(sequence "[${xc2}-${xdf}]${tail}|${xe0}[${xa0}-${xbf}]${tail}|[${xe1}-${xec}${xee}${xef}]${tail}${tail}")
  string(APPEND sequence "|${xed}[${x80}-${x9f}]${tail}|${xf0}[${x90}-${xbf}]${tail}${tail}")
  string(APPEND sequence "|[${xf1}-${xf3}]${tail}${tail}${tail}|${xf4}[${x80}-${x8f}]${tail}${tail}")
  string(REGEX REPLACE "${sequence}" "" ascii "${prefix}")
  if(prefix MATCHES "[${controls}]")
    set(problem "it holds a control character (a newline, a tab...), which a desktop entry cannot carry")
  elseif(prefix MATCHES "%")
    set(problem "it holds a percent sign, which desktops read as a field code of the entry's Exec key")
  elseif(ascii MATCHES "[${x80}-${xff}]")
    set(problem "it is not UTF-8 text, which a desktop entry must be")
  elseif(prefix MATCHES "\\\\")
    set(problem "it holds a backslash, which cmake --install takes for a folder separator")
  else()
    set(problem "")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# Ends with an error saying why when no desktop entry can name a program under PREFIX.
function(vemo_desktop_check_prefix prefix)
  vemo_desktop_prefix_problem(problem "${prefix}")
  if(problem)
    message(FATAL_ERROR "No desktop entry can name a program installed in \"${prefix}\": ${problem}. "
                        "Nothing was installed there; choose another prefix.")
  endif()
endfunction()

# A value of type string: backslash, newline, tab and carriage return escaped.
function(vemo_desktop_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A path as one argument of an Exec key: in double quotes, where ", `, $ and \ take a backslash;
# then the whole as a string value. (A path with a percent sign has no such form: see above.)
function(vemo_desktop_exec_argument out path)
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "\"" "\\\"" path "${path}")
  string(REPLACE "`" "\\`" path "${path}")
  string(REPLACE "$" "\\$" path "${path}")
  vemo_desktop_string(path "\"${path}\"")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# vemo_install_desktop_entry(TEMPLATE DESTINATION NAME COMPONENT PROGRAM): when installing, refuses
# a prefix that no entry can name, then writes TEMPLATE configured (@VAR@ only) as
# <prefix>/DESTINATION/NAME, where @EXEC_PROGRAM@ is the installed program <prefix>/PROGRAM as the
# first argument of an Exec key and @TRYEXEC_PROGRAM@ the same path as a TryExec value; then
# validates the entry, a warning about its encoding counting as a failure (GLib refuses such an
# entry where the validator only warns). Call it before the component's other install rules, so
# that a refused prefix gets nothing. A relative prefix is named from the current folder, where
# cmake --install puts the files.
function(vemo_install_desktop_entry template destination name component program)
  install(CODE "
    include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
    vemo_desktop_check_prefix(\"\${CMAKE_INSTALL_PREFIX}\")
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    if(NOT IS_ABSOLUTE \"\${prefix}\")
      get_filename_component(prefix \"\${prefix}\" ABSOLUTE)
    endif()
    set(out \"\$ENV{DESTDIR}\${prefix}/${destination}/${name}\")
    vemo_desktop_exec_argument(EXEC_PROGRAM \"\${prefix}/${program}\")
    vemo_desktop_string(TRYEXEC_PROGRAM \"\${prefix}/${program}\")
    message(STATUS \"Installing: \${out}\")
    configure_file([==[${template}]==] \"\${out}\" @ONLY)
    find_program(VEMO_DESKTOP_FILE_VALIDATE desktop-file-validate)
    if(VEMO_DESKTOP_FILE_VALIDATE)
      execute_process(COMMAND \"\${VEMO_DESKTOP_FILE_VALIDATE}\" \"\${out}\"
                      RESULT_VARIABLE valid OUTPUT_VARIABLE report ERROR_VARIABLE report)
      if(NOT valid EQUAL 0 OR report MATCHES \"UTF-8\")
        message(FATAL_ERROR \"The desktop entry written is not valid: no desktop would start the \"
                            \"program from it (the prefix may hold characters an entry cannot carry).\\n\"
                            \"\${report}\")
      endif()
    else()
      message(STATUS \"desktop-file-validate is not installed: the desktop entry is not checked\")
    endif()
  " COMPONENT ${component})
endfunction()

# Run as a script with VEMO_DESKTOP_PREFIX set: prints on stderr why no entry can name a program
# under that prefix, as vemo_desktop_prefix_problem says it and nothing else, so that the caller
# can tell it in a line of its own; prints nothing when an entry can.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED VEMO_DESKTOP_PREFIX)
  vemo_desktop_prefix_problem(problem "${VEMO_DESKTOP_PREFIX}")
  if(problem)
    message(NOTICE "${problem}")
  endif()
endif()
