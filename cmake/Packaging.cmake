# Debian packages of the two install components (cmake/Install.cmake), built by
# `cpack -G DEB` in the build folder:
#   valdmoor-tools     for operators: the tools, download.php, the service configuration
#   valdmoor-launcher  the unbranded launcher and its default skin
# Dependencies come from dpkg-shlibdeps; the binaries are stripped, which the launcher's
# embedded data survives (it lives in an ELF section that strip keeps). The packages install
# under CMAKE_INSTALL_PREFIX, which the man pages name: configure with
# -DCMAKE_INSTALL_PREFIX=/usr for packages (scripts/package.sh does).
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian packages will install under ${CMAKE_INSTALL_PREFIX}, not /usr")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME valdmoor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Valdmoor developers")
set(CPACK_PACKAGE_CONTACT "Valdmoor developers <developers@valdmoor.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools)
if(TARGET valdmoor-launcher)
  list(APPEND CPACK_COMPONENTS_ALL launcher)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://valdmoor.example/")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME valdmoor-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "nginx | httpd, php-fpm, php-bz2")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SUGGESTS "valdmoor-launcher")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "operator tools of the Valdmoor game launcher
valdmoor-publish turns a folder of game files into an update service tree
(files.xml, one bzip2 stream per file, download.php), which nginx and PHP-FPM
serve with the site and pool in ${VALDMOOR_SERVICE_DIR}, where an nginx
site for caching CDN edges in front of it is too. valdmoor-update
updates a game client from such a service on the console. quillmark brands
the launcher for one service, valdmoor-pngpack builds its image packs and
valdmoor-embed writes the data a build carries.")

set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME valdmoor-launcher)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SECTION games)
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SUGGESTS "valdmoor-tools, wine")
set(CPACK_DEBIAN_LAUNCHER_DESCRIPTION
  "launcher and patcher of the Valdmoor game client (unbranded)
The launcher brings a game client's files in line with its update service,
replaces itself when a new build is published and starts the game, in one
skinned window with a news panel. This package holds the unbranded build and
its default skin: an operator brands a copy for one update service with
quillmark (package valdmoor-tools) and ships it in the game folder.")

include(CPack)
