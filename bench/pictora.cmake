if(TARGET pictora_cli_core)
  wm_add_bench(pictora_cli_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pictora_cli_bench.cpp
               LIBS pictora_cli_core wm_testing)
endif()
if(TARGET pictora)
  # The whole commands against the djpeg program (libjpeg-turbo-progs).
  wm_add_bench(pictora_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pictora_bench.cpp LIBS image_engine wm_testing)
  if(TARGET pictora_bench)
    target_compile_definitions(pictora_bench PRIVATE PICTORA_PROGRAM="$<TARGET_FILE:pictora>")
    add_dependencies(pictora_bench pictora)
  endif()
endif()
