# Every outside library the code links, found once. The Debian package names
# are listed in deps/debian.txt.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
# libcurl's TLS library, for the options the transport sets on it.
find_package(OpenSSL REQUIRED)
pkg_check_modules(BOTAN REQUIRED IMPORTED_TARGET botan-2)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(Threads REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
# GIO opens folders in the desktop's file viewer.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# The window shell only; the back end's libraries never link these.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
# System notices of uploads.
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
find_program(NPM_PROGRAM npm REQUIRED)
find_program(XVFB_RUN_PROGRAM xvfb-run)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
