# What `cmake --install` puts where, in the GNU install folders, in two components:
#   tools     the command-line tools (bindir), download.php, the nginx site and PHP-FPM pool
#             and the CDN edge's nginx site (datadir/valdmoor/service), for server operators
#   launcher  the unbranded launcher (libexecdir/valdmoor: it does not start until a copy is
#             branded) and its default skin (datadir/valdmoor/skin)
# Every program has a man page (man/, gzip-compressed at build time); every component a
# copyright file and a changelog in docdir, as its Debian package needs them.
include(GNUInstallDirs)

set(VALDMOOR_LAUNCHER_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/valdmoor)
set(VALDMOOR_SKIN_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/valdmoor/skin)
set(VALDMOOR_SERVICE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/valdmoor/service)
# The same folders as the man pages name them.
set(VALDMOOR_LAUNCHER_PATH ${CMAKE_INSTALL_FULL_LIBEXECDIR}/valdmoor/valdmoor-launcher)
set(VALDMOOR_SKIN_DIR ${CMAKE_INSTALL_FULL_DATADIR}/valdmoor/skin)
set(VALDMOOR_SERVICE_DIR ${CMAKE_INSTALL_FULL_DATADIR}/valdmoor/service)

find_program(VALDMOOR_GZIP gzip REQUIRED)

# A file compressed as Debian wants it (best compression, no name or time stamp in the header),
# at build time, into the build folder: sets <out_var> to the .gz file.
function(valdmoor_gzip source out_var)
  get_filename_component(name "${source}" NAME)
  set(copy ${CMAKE_BINARY_DIR}/install/${name})
  configure_file(${source} ${copy} @ONLY)
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${VALDMOOR_GZIP} -9nkf ${copy}
    DEPENDS ${copy}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${out_var} ${copy}.gz PARENT_SCOPE)
endfunction()

# The changelog's newest entry must be this version, so that a package never claims a change
# log it does not have.
file(STRINGS packaging/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^valdmoor \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog does not start with version ${PROJECT_VERSION}: ${newest}")
endif()

function(valdmoor_install_docs component package)
  set(VALDMOOR_PACKAGE ${package})
  file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright.in template)
  string(CONFIGURE "${template}" text @ONLY)
  if(component STREQUAL "launcher")
    # The launcher carries the Inter and Noto fonts inside it, under their own licence.
    foreach(font_package fonts-inter fonts-noto-core)
      set(font_copyright /usr/share/doc/${font_package}/copyright)
      if(EXISTS ${font_copyright})
        file(READ ${font_copyright} font_text)
      else()
        message(WARNING "${font_copyright} is missing: the launcher's copyright file only names it")
        set(font_text
          "SIL Open Font License 1.1; see the copyright file of Debian's ${font_package}.\n")
      endif()
      string(APPEND text "\n--- The embedded fonts of Debian's ${font_package}, whose copyright "
        "reads:\n\n${font_text}")
    endforeach()
  endif()
  # Written at generation time, and only when it changes.
  set(copyright ${CMAKE_BINARY_DIR}/install/${package}/copyright)
  file(GENERATE OUTPUT ${copyright} CONTENT "${text}")
  install(FILES ${copyright} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component})
  install(FILES ${CMAKE_BINARY_DIR}/install/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endfunction()

function(valdmoor_install_man page component)
  valdmoor_gzip(${PROJECT_SOURCE_DIR}/man/${page} gz)
  set_property(GLOBAL APPEND PROPERTY VALDMOOR_COMPRESSED ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

# tools
set(tools valdmoor-update valdmoor-publish quillmark valdmoor-embed)
if(TARGET valdmoor-pngpack)
  list(APPEND tools valdmoor-pngpack)
endif()
install(TARGETS ${tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
foreach(tool IN LISTS tools)
  valdmoor_install_man(${tool}.1 tools)
endforeach()
install(FILES service/download.php service/nginx-site.conf service/php-fpm-pool.conf
  service/nginx-edge.conf
  DESTINATION ${VALDMOOR_SERVICE_INSTALL_DIR} COMPONENT tools)
valdmoor_install_docs(tools valdmoor-tools)

# launcher
if(TARGET valdmoor-launcher)
  install(TARGETS valdmoor-launcher RUNTIME DESTINATION ${VALDMOOR_LAUNCHER_INSTALL_DIR}
    COMPONENT launcher)
  install(FILES ${VALDMOOR_SKIN_PACK} DESTINATION ${VALDMOOR_SKIN_INSTALL_DIR} COMPONENT launcher)
  install(DIRECTORY ${VALDMOOR_SKIN_PICTURES}/ DESTINATION ${VALDMOOR_SKIN_INSTALL_DIR}/pictures
    COMPONENT launcher)
  valdmoor_install_man(valdmoor-launcher.1 launcher)
  valdmoor_install_docs(launcher valdmoor-launcher)
endif()

valdmoor_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog_gz)
get_property(man_pages GLOBAL PROPERTY VALDMOOR_COMPRESSED)
add_custom_target(valdmoor-install-files ALL DEPENDS ${man_pages} ${changelog_gz})
