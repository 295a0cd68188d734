if(TARGET pictora_cli_core)
  wm_add_bench(pictora_cli_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pictora_cli_bench.cpp
               LIBS pictora_cli_core wm_testing)
endif()
