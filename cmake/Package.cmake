# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by CPack from the install rules:
#   cmake --build --preset default --target package      -> build/default/ormelin_<version>_<arch>.deb
# Dependencies come from the binaries (dpkg-shlibdeps), plus the libraries the program loads on
# first use (dlopen: libsndfile and the PulseAudio simple API for cues, GIO for "open with").
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ormelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ormelin maintainers <maintainers@users.noreply.c-seed-de7abadc.example>")
set(CPACK_PACKAGE_VENDOR "Ormelin")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photos and notes kept by mobile-network cell")
set(CPACK_PACKAGE_DESCRIPTION "Ormelin keeps photos and notes by the mobile-network cell the phone is
attached to (MCC-MNC-LAC-CID) instead of by GPS. Ask for the serving cell,
take a photo or attach a picture, write a note for the cell and one for each
photo.

Notes are kept in a settings file in the user's data folder and in a text
block inside each photo's EXIF data, so a photo carries its place with it and
can be imported on another device. A slide show shows a cell's photos as soon
as the phone enters it; a browse screen edits every cell and photo.

The serving cell comes from ModemManager; phones that run oFono use the radio
layer in /usr/lib/ormelin/radio-ofono instead, and a simulated radio layer for
demos is installed in /usr/lib/ormelin/radio-simulated.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1, libpulse0, libglib2.0-0")
# Without qt6-wayland Qt runs through XWayland on phones: blurry, and no on-screen keyboard.
# A phone that runs oFono must not get ModemManager too: both would drive the modem.
# Without GStreamer's PipeWire plugin the cameras that PipeWire offers (libcamera phones, the
# camera portal) are not seen; V4L2 webcams still are. qt6-translations-l10n: Qt's own buttons
# and dialogs (Yes, No, the file dialog) in the user's language, beside the program's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "modemmanager | ofono, qt6-wayland, gstreamer1.0-pipewire, qt6-translations-l10n")
# Fonts for the scripts and emoji users write notes in; the program runs without them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
