# Embeds text files into the binary as std::string_view constants, one per file, named after the
# file (bridge.js -> embedded::bridge_js). A change to a file regenerates its source.
set(KORVEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(korvel_embed_files out_var group files)
  set(outputs)
  foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    string(MAKE_C_IDENTIFIER ${name} ident)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${group}/${ident}.cpp)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DNAME=${ident} -P ${KORVEL_EMBED_SCRIPT}
      DEPENDS ${file} ${KORVEL_EMBED_SCRIPT}
      COMMENT "Embedding ${name}")
    list(APPEND outputs ${out})
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
