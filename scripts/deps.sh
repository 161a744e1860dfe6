#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, but only those missing,
# so a machine that already has them starts at once.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    libicu-dev nlohmann-json3-dev libacl1-dev libattr1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    gettext python3 acl attr locales
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev qt6-translations-l10n
    libcurl4-openssl-dev libsecret-1-dev libenchant-2-dev libxcb1-dev hunspell-en-us
)
if [[ "${1:-}" == "--test" ]]; then
    packages+=(clang libclang-rt-14-dev nodejs desktop-file-utils xdg-utils man-db
               xvfb xauth xdotool imagemagick at-spi2-core fonts-dejavu-core gnome-keyring dbus dbus-x11
               libcpp-httplib-dev ccache)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}" >&2
    sudo_cmd=()
    [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
