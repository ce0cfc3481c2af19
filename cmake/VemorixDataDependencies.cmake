# What the data library links: zlib, libdeflate, ISA-L and the system's threads.
include("${CMAKE_CURRENT_LIST_DIR}/VemorixDependencies.cmake")
vemo_find_dependency(ZLIB)
vemo_find_dependency(Threads)
vemo_import_library(libdeflate deflate libdeflate.h)
vemo_import_library(isal isal isa-l/igzip_lib.h)
