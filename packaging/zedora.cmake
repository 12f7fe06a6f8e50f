# Installs the program with its desktop entry, application icon and AppStream
# metadata.
include(GNUInstallDirs)

install(TARGETS zedora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zedora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon is one SVG, installed as it is for the desktops that scale it and
# as a bitmap at each of the usual hicolor sizes for the others,
# drawn from the SVG at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(ZEDORA_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/zedora.svg)
set(icon_bitmaps)
foreach(size 16 22 24 32 48 64 128 256)
  set(bitmap ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/zedora.png)
  add_custom_command(OUTPUT ${bitmap}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${bitmap} ${ZEDORA_ICON_SVG}
    DEPENDS ${ZEDORA_ICON_SVG}
    COMMENT "Drawing the ${size}x${size} program icon")
  list(APPEND icon_bitmaps ${bitmap})
  install(FILES ${bitmap} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(program-icons ALL DEPENDS ${icon_bitmaps})
install(FILES ${ZEDORA_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The AppStream metadata that software centres read: tests/packaging checks it
# with appstreamcli validate --pedantic.
configure_file(${CMAKE_CURRENT_LIST_DIR}/zedora.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/org.example.zedora.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/org.example.zedora.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
