# Image format readers: one target per format from one source file.
if(TARGET image_engine)
  set(_wm_image_formats bmp tga gif tiff jpeg)
  set(_wm_format_number 1)
  foreach(format IN LISTS _wm_image_formats)
    wm_add_fuzz(fuzz_${format} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_image_formats.cpp
                LIBS image_engine wm_testing CORPUS image_${format})
    target_compile_definitions(fuzz_${format} PRIVATE WM_FUZZ_FORMAT=${_wm_format_number})
    math(EXPR _wm_format_number "${_wm_format_number} + 1")
  endforeach()
endif()
