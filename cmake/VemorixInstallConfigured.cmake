# vemo_install_configured(TEMPLATE DESTINATION NAME COMPONENT VARIABLES...): when installing,
# writes TEMPLATE configured (@VAR@ only) as <prefix>/DESTINATION/NAME, so that it names the
# prefix given to cmake --install rather than the one of the configure step. The template sees
# @PREFIX@ and the variables named, with their values of now.
function(vemo_install_configured template destination name component)
  set(code "")
  foreach(var IN LISTS ARGN)
    string(APPEND code "set(${var} [==[${${var}}]==])\n")
  endforeach()
  string(APPEND code "set(PREFIX \"\${CMAKE_INSTALL_PREFIX}\")\n"
                     "set(out \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\")\n"
                     "message(STATUS \"Installing: \${out}\")\n"
                     "configure_file([==[${template}]==] \"\${out}\" @ONLY)\n")
  install(CODE "${code}" COMPONENT ${component})
endfunction()
