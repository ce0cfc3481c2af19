# The document reader belongs to the painting application's library without Qt.
if(TARGET zarvo_core)
  target_link_libraries(${name} PRIVATE zarvo_core)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  set_tests_properties(fuzz_smoke_${name} PROPERTIES DISABLED ON)
endif()
