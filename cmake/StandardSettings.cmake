if(QUILLMARK_SANITIZE)
  list(JOIN QUILLMARK_SANITIZE "," _quillmark_sanitizers)
  add_compile_options(-fsanitize=${_quillmark_sanitizers} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_quillmark_sanitizers})
endif()
