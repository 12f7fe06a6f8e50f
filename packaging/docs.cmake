# The manual pages and the package's documentation folder, compressed as
# Debian's policy wants them (gzip -9, no name or time stamp in the header).
include(GNUInstallDirs)

find_program(GZIP_PROGRAM gzip REQUIRED)
set(ZEDORA_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zedora)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)

set(compressed)
function(zedora_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${target}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
endfunction()

foreach(page zedora zedora-cli corvane-spoold)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
  zedora_gzip(${PROJECT_SOURCE_DIR}/docs/${page}.1 ${gz})
  list(APPEND compressed ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
zedora_gzip(${CMAKE_BINARY_DIR}/packaging/changelog ${changelog})
list(APPEND compressed ${changelog})
install(FILES ${changelog} ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${ZEDORA_PACKAGE_DOC_DIR})

add_custom_target(compressed-docs ALL DEPENDS ${compressed})
