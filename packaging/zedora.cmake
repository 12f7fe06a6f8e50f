# Installs the program with its desktop entry, application icon and AppStream
# metadata.
include(GNUInstallDirs)

install(TARGETS zedora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zedora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zedora-256.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME zedora.png)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zedora-64.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME zedora.png)
# The AppStream metadata that software centres read: tests/packaging checks it
# with appstreamcli validate --pedantic.
configure_file(${CMAKE_CURRENT_LIST_DIR}/zedora.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/org.example.zedora.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/org.example.zedora.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
