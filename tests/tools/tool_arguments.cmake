# What the command-line tools answer to the arguments a user tries: --help and -h print the usage
# on standard output and end with 0, an option nobody knows is named and refused with the usage
# and status 2 wherever it stands and whatever follows it, a value out of an option's range is
# named as such, and "--" ends the options so that a file whose name starts with "-" is taken.
#   cmake -DIMPORT=<vemo_import> -DFSDUMP=<vemo_fsdump> -DBRUSHES=<make_brushes> -DICONS=<make_icons>
#         -DDEMO=<vrx_demo> -DWORK=<scratch folder> -P tool_arguments.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Runs the tool with the arguments after `status` and `pattern`; fails unless it ends with
# `status` and its standard output and error together match `pattern`. out and err are left set.
function(expect tool status pattern)
  execute_process(COMMAND "${tool}" ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  get_filename_component(name "${tool}" NAME)
  if(NOT result EQUAL status)
    message(FATAL_ERROR "${name} ${ARGN}: exit status ${result}, expected ${status}\n${out}\n${err}")
  endif()
  if(NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${name} ${ARGN}: the output does not match \"${pattern}\"\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

foreach(tool IN ITEMS "${IMPORT}" "${FSDUMP}")
  get_filename_component(name "${tool}" NAME)
  foreach(help IN ITEMS --help -h)
    expect("${tool}" 0 "usage: " ${help})
    if(NOT out MATCHES "^usage: ")
      message(FATAL_ERROR "${name} ${help}: the usage is not on standard output\n${out}\n${err}")
    endif()
  endforeach()
  # An unknown option, alone, last, or followed by what could be its value.
  foreach(arguments IN ITEMS "--bogus" "a.dxf;b.vfs;--bogus" "--bogus;x;a.dxf;b.vfs" "--bogus;5;a.dxf;b.vfs" "-x")
    expect("${tool}" 2 "unknown option \"(--bogus|-x)\"" ${arguments})
    if(NOT err MATCHES "usage: ")
      message(FATAL_ERROR "${name} ${arguments}: refused without the usage\n${out}\n${err}")
    endif()
  endforeach()
endforeach()

# Values out of an option's range are named as such, not taken for an unknown option.
expect("${IMPORT}" 2 "--flags takes 0 to 65535, not \"70000\"" --flags 70000 a.dxf b.vfs)
expect("${IMPORT}" 2 "--id takes 0 to 2147483647, not \"-1\"" --id -1 a.dxf b.vfs)
# The modes take only the values the usage lists: another would import as none of them.
foreach(case IN ITEMS "--materials;0 to 4;9" "--materials;0 to 4;-1" "--objects;0 to 2;3" "--animation;0 to 3;4"
                      "--textures;0 to 1;2" "--curves;0 to 1;2")
  list(GET case 0 option)
  list(GET case 1 range)
  list(GET case 2 value)
  expect("${IMPORT}" 2 "${option} takes ${range}, not \"${value}\"" ${option} ${value} a.dxf b.vfs)
endforeach()
expect("${IMPORT}" 2 "--flags needs a value" a.dxf b.vfs --flags)

# After "--" every argument is a file, "-h" included.
expect("${IMPORT}" 1 "-h: cannot open: No such file or directory" -- -h --x.vfs)
expect("${FSDUMP}" 1 "--help: cannot open: No such file or directory" -- --help)

# vemo_fsdump and vemo_import say why a file cannot be read in the system's words, and
# vemo_fsdump a file that is not a container in its usage's: "is no container".
file(WRITE "${WORK}/notes.txt" "plain text, not a container\n")
file(WRITE "${WORK}/empty.vfs" "")
file(MAKE_DIRECTORY "${WORK}/folder.vfs")
expect("${FSDUMP}" 1 "^missing.vfs: cannot open: No such file or directory\n$" missing.vfs)
expect("${FSDUMP}" 1 "^folder.vfs: cannot open: Is a directory\n$" folder.vfs)
expect("${IMPORT}" 1 "^folder.vfs: cannot open: Is a directory\n$" folder.vfs out.vfs)
foreach(name IN ITEMS notes.txt empty.vfs)
  expect("${FSDUMP}" 1 "^${name}: is no container\n$" ${name})
endforeach()

# The drawing tools take one folder: --help, -h and unknown options make no folder and write
# nothing there; after "--" a folder named "-n" is taken.
foreach(tool IN ITEMS "${BRUSHES}" "${ICONS}")
  get_filename_component(name "${tool}" NAME)
  foreach(help IN ITEMS --help -h)
    expect("${tool}" 0 "usage: " ${help})
  endforeach()
  expect("${tool}" 2 "unknown option \"--bogus\"" --bogus)
  expect("${tool}" 2 "usage: " a b)
  file(GLOB made RELATIVE "${WORK}" "${WORK}/-*")
  if(made)
    message(FATAL_ERROR "${name} made ${made} from its options")
  endif()
  file(MAKE_DIRECTORY "${WORK}/-n")
  expect("${tool}" 0 "" -- -n)
  file(GLOB_RECURSE drawn "${WORK}/-n/*.png")
  if(NOT drawn)
    message(FATAL_ERROR "${name} -- -n drew nothing into \"-n\"")
  endif()
  file(REMOVE_RECURSE "${WORK}/-n")
endforeach()

# A file the drawing tools cannot write whole (here past the file size limit, as on a full disk)
# is named with the system's reason and ends the tool with status 1, and no file is left cut
# short: each one there is the file a run without the limit writes.
# An empty name is no folder, and no file either: nothing is written, and vemo_import makes no
# container for it.
# (A list of arguments drops an empty one, so these are run one by one.)
foreach(case IN ITEMS "BRUSHES|2|an empty name designates no folder" "ICONS|2|an empty name designates no folder"
                      "IMPORT|1|^: cannot open: No such file or directory\n$")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 tool)
  list(GET case 1 status)
  list(GET case 2 pattern)
  string(COMPARE EQUAL "${tool}" IMPORT is_import)
  if(is_import)
    execute_process(COMMAND "${IMPORT}" "" from_empty.vfs WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  else()
    execute_process(COMMAND "${${tool}}" "" WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  if(NOT result EQUAL status OR NOT "${out}${err}" MATCHES "${pattern}")
    message(FATAL_ERROR "${tool} with an empty name: exit status ${result}, expected ${status}\n${out}\n${err}")
  endif()
  file(GLOB made "${WORK}/*.png" "${WORK}/hicolor" "${WORK}/from_empty.vfs")
  if(made)
    message(FATAL_ERROR "${tool} with an empty name made ${made}")
  endif()
endforeach()
# A folder it cannot make is named with the reason.
expect("${ICONS}" 1 "notes.txt/hicolor/16x16/apps: Not a directory" notes.txt)
find_program(PRLIMIT prlimit)
if(PRLIMIT)
  foreach(tool IN ITEMS "${BRUSHES}" "${ICONS}")
    get_filename_component(name "${tool}" NAME)
    file(MAKE_DIRECTORY "${WORK}/whole" "${WORK}/limited")
    expect("${tool}" 0 "" whole)
    expect("${PRLIMIT}" 1 "\\.png: File too large" --fsize=600 "${tool}" limited)
    file(GLOB_RECURSE left RELATIVE "${WORK}/limited" "${WORK}/limited/*")
    foreach(one IN LISTS left)
      if(one MATCHES "\\.png$")
        file(SHA256 "${WORK}/limited/${one}" limited_sum)
        file(SHA256 "${WORK}/whole/${one}" whole_sum)
      endif()
      if(NOT one MATCHES "\\.png$" OR NOT limited_sum STREQUAL whole_sum)
        message(FATAL_ERROR "${name} under a file size limit left ${one} unlike a whole run's")
      endif()
    endforeach()
    file(REMOVE_RECURSE "${WORK}/whole" "${WORK}/limited")
  endforeach()
endif()

# The software renderer's demo: its usage for --help, and a frame count or option it cannot take
# is refused before any window opens.
foreach(help IN ITEMS --help -h)
  expect("${DEMO}" 0 "usage: vrx_demo" ${help})
endforeach()
expect("${DEMO}" 2 "unknown option \"--bogus\"" --bogus)
expect("${DEMO}" 2 "--frames wants a whole number of 0 or more, not \"abc\"" --frames abc)
expect("${DEMO}" 2 "--frames wants a whole number of 0 or more, not \"-3\"" --frames -3)
expect("${DEMO}" 2 "--size wants WIDTHxHEIGHT from 16 to 4096, not \"10x10\"" --size 10x10)
expect("${DEMO}" 2 "--frames needs a value" --frames)
# Without a display it says so and fails, instead of drawing frames no one sees.
expect("${CMAKE_COMMAND}" 1 "vrx_demo: no display could be opened: DISPLAY \\(X11\\) or WAYLAND_DISPLAY" -E env
       --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=SDL_VIDEODRIVER "${DEMO}" --frames 5)
