# What the whole engine links on top of the data library: SDL2, OpenAL Soft, xkbcommon with its
# X11 part over xcb (with its XKB extension), OpenGL with GLX and EGL, and Xlib with
# its RandR extension.
include("${CMAKE_CURRENT_LIST_DIR}/VemorixDependencies.cmake")
vemo_find_dependency(SDL2)
vemo_find_dependency(OpenAL)
set(OpenGL_GL_PREFERENCE GLVND)
vemo_find_dependency(OpenGL COMPONENTS OpenGL GLX EGL)
vemo_find_dependency(X11)
vemo_import_library(xkbcommon xkbcommon xkbcommon/xkbcommon.h)
vemo_import_library(xkbcommon_x11 xkbcommon-x11 xkbcommon/xkbcommon-x11.h)
vemo_import_library(xcb xcb xcb/xcb.h)
vemo_import_library(xcb_xkb xcb-xkb xcb/xkb.h)
