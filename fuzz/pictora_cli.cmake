if(TARGET pictora_cli_core)
  wm_add_fuzz(fuzz_pictora_cli_par SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_pictora_cli_par.cpp
              LIBS pictora_cli_core CORPUS pictora_cli_par)
endif()
