# `cpack -G DEB` in a build folder makes a Debian package of the program and
# the substitute server; the dependencies are read off the built binaries.
set(CPACK_PACKAGE_NAME zedora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zedora developers")
set(CPACK_PACKAGE_CONTACT "${ZEDORA_FEEDBACK_ADDRESS}")
# Debian's Maintainer field is a name and an address.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zedora developers <${ZEDORA_FEEDBACK_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop companion of the Corvane news and mail server")
# Debian shows the long description in lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Zedora is a window beside the Corvane news and mail server: per-group"
  "statistics (saved as text or CSV, or posted as an article), the server's"
  "score rules and score tests, its queues, mailboxes and logs, and a search"
  "of the articles of chosen newsgroups with Perl-compatible regular"
  "expressions. zedora-cli does the same work from a terminal or from cron."
  "It talks to the server over D-Bus; corvane-spoold, a substitute server"
  "that serves a spool directory or a news server (NNTP), is included and"
  "started on demand.")
# The activation file names the installed server, so the package installs
# where the build was configured to (scripts/package uses /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_SECTION news)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its SVG plugins (the image format and the icon engine that draw the
# program's icons) and its platform plugins at run time: no binary links them,
# so they are named here. The server and the exporter's user unit need a
# session bus of the user's own (dbus-user-session gives one at login).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "dbus, dbus-user-session | dbus-session-bus, libqt6svg6, qt6-qpa-plugins")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
