# shellcheck shell=bash
# Installing Debian packages from our scripts, with sudo when not root.
#
# Source it from bash, then:
#   apt_missing PACKAGE...           print those not installed, one a line
#   apt_install PACKAGE...           apt-get install without recommends
#   apt_install_no_start PACKAGE...  the same, starting none of their services
# A caller whose EXIT trap runs apt_remove_policy leaves no policy-rc.d of ours
# behind even when it is interrupted during an install.

APT_SUDO=""
if [ "$(id -u)" -ne 0 ]; then APT_SUDO="sudo"; fi
APT_POLICY=/usr/sbin/policy-rc.d
APT_POLICY_PLACED=0

apt_missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# (sudo resets the environment, so the front end goes through env.)
apt_install() {
  $APT_SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$@"
}

apt_remove_policy() {
  if [ "$APT_POLICY_PLACED" = 1 ]; then
    $APT_SUDO rm -f "$APT_POLICY"
    APT_POLICY_PLACED=0
  fi
}

# Servers such as Prometheus must not start on a developer's machine or in CI:
# while they are installed, a policy-rc.d that refuses every start stands in
# place unless the machine has its own (a container's does the same), and
# their units are disabled afterwards so that they stay off at the next boot.
apt_install_no_start() {
  local status=0 p
  if [ ! -e "$APT_POLICY" ]; then
    APT_POLICY_PLACED=1
    printf '#!/bin/sh\nexit 101\n' | $APT_SUDO tee "$APT_POLICY" >/dev/null
    $APT_SUDO chmod 755 "$APT_POLICY"
  fi
  apt_install "$@" || status=$?
  apt_remove_policy
  [ "$status" -eq 0 ] || return "$status"
  [ -d /run/systemd/system ] || return 0
  for p in "$@"; do
    if systemctl is-enabled --quiet "$p" 2>/dev/null; then
      $APT_SUDO systemctl disable --now "$p"
    fi
  done
}
