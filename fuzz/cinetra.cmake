# Video readers: the MPEG video unit reader and file scan, and the AVI frame
# source.
if(TARGET cinetra_io)
  wm_add_fuzz(fuzz_cinetra_mpeg_scan SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_cinetra_mpeg_scan.cpp
              LIBS cinetra_io CORPUS cinetra_mpeg_scan)
  wm_add_fuzz(fuzz_cinetra_avi SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_cinetra_avi.cpp
              LIBS cinetra_io CORPUS cinetra_avi)
endif()
# Regenerates the seeds of the two targets above (not built by default):
#   cmake --build <build> --target fuzz_cinetra_seeds
#   <build>/fuzz/fuzz_cinetra_seeds fuzz/corpus/cinetra_mpeg_scan fuzz/corpus/cinetra_avi
if(TARGET cinetra_io)
  add_executable(fuzz_cinetra_seeds EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/make_cinetra_seeds.cpp)
  target_link_libraries(fuzz_cinetra_seeds PRIVATE cinetra_io)
endif()
