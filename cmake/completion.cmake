# Shell completion: mkcompletion writes the bash and the zsh script of each
# program from the program's own option table at build time, installed where
# bash-completion and zsh look for them.
add_library(apps_completion STATIC apps/completion.cpp)
target_link_libraries(apps_completion PUBLIC apps_cmdline keydata)
add_executable(mkcompletion apps/mkcompletion.cpp)
target_link_libraries(mkcompletion PRIVATE apps_completion apps_voltkeys apps_voltenv)

set(kv_completions)
foreach(program voltkeys voltenv)
  set(bash_script ${CMAKE_BINARY_DIR}/completion/bash/${program})
  set(zsh_script ${CMAKE_BINARY_DIR}/completion/zsh/_${program})
  add_custom_command(OUTPUT ${bash_script} ${zsh_script}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/completion/bash
            ${CMAKE_BINARY_DIR}/completion/zsh
    COMMAND sh -c "'$<TARGET_FILE:mkcompletion>' bash ${program} > '${bash_script}'"
    COMMAND sh -c "'$<TARGET_FILE:mkcompletion>' zsh ${program} > '${zsh_script}'"
    DEPENDS mkcompletion VERBATIM)
  list(APPEND kv_completions ${bash_script} ${zsh_script})
  install(FILES ${bash_script} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # zsh looks in vendor-completions for what a package of the system
  # brings (prefix /usr) and in site-functions for the rest (/usr/local).
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(kv_zsh_dir vendor-completions)
    else()
      set(kv_zsh_dir site-functions)
    endif()
    file(INSTALL \"${zsh_script}\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${kv_zsh_dir}\")")
endforeach()
add_custom_target(completions ALL DEPENDS ${kv_completions})
