# Installs zedora-cli, the systemd user unit of its exporter (installed, not
# enabled: "systemctl --user enable --now zedora-exporter") and the alerting
# rules for its figures.
include(GNUInstallDirs)

install(TARGETS zedora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(CLI_INSTALLED_BINARY ${CMAKE_INSTALL_FULL_BINDIR}/zedora-cli)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zedora-exporter.service.in
               ${CMAKE_BINARY_DIR}/packaging/zedora-exporter.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zedora-exporter.service
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/user)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zedora-alerts.yml DESTINATION ${CMAKE_INSTALL_DATADIR}/zedora)
