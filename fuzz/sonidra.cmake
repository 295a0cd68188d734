# Audio engine: the WAV header reader (with the sample reads and a find that
# follow it) and the parameter file loader.
if(TARGET sonidra_static)
  wm_add_fuzz(fuzz_sonidra_wavheader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sonidra_wavheader.cpp
              LIBS sonidra_static wm_testing CORPUS sonidra_wavheader)
  wm_add_fuzz(fuzz_sonidra_params SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sonidra_params.cpp
              LIBS sonidra_static wm_testing CORPUS sonidra_params)
endif()
