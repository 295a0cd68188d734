if(TARGET sonidra_mpeg)
  wm_add_fuzz(fuzz_sonidra_mpeg_info SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sonidra_mpeg_info.cpp
              LIBS sonidra_mpeg CORPUS sonidra_mpeg_info)
  wm_add_fuzz(fuzz_sonidra_mpeg_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_sonidra_mpeg_decode.cpp
              LIBS sonidra_mpeg CORPUS sonidra_mpeg_decode)
endif()
