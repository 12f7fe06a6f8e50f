# Installs corvane-spoold and its D-Bus activation file, so that the first
# call to "Corvane.App" on a user's session bus starts the server. Started
# that way it serves the base directory named in the user's configuration
# file ($XDG_CONFIG_HOME/corvane-spoold.conf); with none named it ends at once
# and the caller learns that no server runs. It never starts the demo.
include(GNUInstallDirs)

set(SPOOLD_INSTALLED_BINARY ${CMAKE_INSTALL_FULL_BINDIR}/corvane-spoold)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Corvane.App.service.in
               ${CMAKE_BINARY_DIR}/packaging/Corvane.App.service @ONLY)

install(TARGETS corvane-spoold RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/Corvane.App.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)

# The same activation file for the build tree, naming the freshly built
# program; tests point a private bus at this folder to check activation.
set(SPOOLD_BUILD_SERVICE_DIR ${CMAKE_BINARY_DIR}/packaging/build-tree-services CACHE INTERNAL "")
file(GENERATE OUTPUT ${SPOOLD_BUILD_SERVICE_DIR}/Corvane.App.service
     CONTENT "[D-BUS Service]\nName=Corvane.App\nExec=$<TARGET_FILE:corvane-spoold> --from-config\n")
