# The VRML loader fed with arbitrary bytes (plain or gzip), then the writer
# and the scene operations on whatever loaded.
if(TARGET vrml)
  wm_add_fuzz(fuzz_vrml_load SOURCES fuzz_vrml_load.cpp LIBS vrml CORPUS vrml_load)
endif()
# The writer's round trip: load, save, load, save; both saves must agree.
if(TARGET vrml)
  wm_add_fuzz(fuzz_vrml_roundtrip SOURCES fuzz_vrml_roundtrip.cpp LIBS vrml CORPUS vrml_roundtrip)
endif()
