# `cmake --install build --prefix P` lays the program out as an installed
# Linux program:
#   P/lib/vidmorph/            the program folder: vidmorph, vidmorph-cli,
#                              LibAV/, profiles/, hooks/, README.md
#   P/bin/vidmorph, vidmorph-cli   links into the program folder
#   P/share/applications/, icons/hicolor/, metainfo/, man/man1/, vidmorph/
# The program finds its folder through /proc/self/exe, so the links in bin/
# resolve to lib/vidmorph/, which it recognises as an installation (settings
# then go to the user's XDG folders). lib/ is literal, not the multiarch
# folder: the program folder is private to Vidmorph.
set(VIDMORPH_INSTALL_DIR lib/vidmorph)
set(VIDMORPH_APPSTREAM_ID io.github.vidmorph.Vidmorph)
# Where the published screenshot lives: AppStream wants a web address. The
# same picture is installed in share/vidmorph/screenshots/.
set(VIDMORPH_SCREENSHOT_URL "https://vidmorph.example.org/screenshots/main-window.png"
  CACHE STRING "Web address of the main window's screenshot in the AppStream metainfo")

install(TARGETS vidmorph vidmorph-cli RUNTIME DESTINATION ${VIDMORPH_INSTALL_DIR})
install(TARGETS myutil LIBRARY DESTINATION ${VIDMORPH_INSTALL_DIR}/LibAV)
install(TARGETS vm_hook_box vm_hook_grey LIBRARY DESTINATION ${VIDMORPH_INSTALL_DIR}/hooks)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/profiles/ DESTINATION ${VIDMORPH_INSTALL_DIR}/profiles
  FILES_MATCHING PATTERN "*.ini")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VIDMORPH_INSTALL_DIR})

# bin/ links, relative so that the tree can move (a DESTDIR, a package).
set(link_dir ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${link_dir})
foreach(program vidmorph vidmorph-cli)
  file(CREATE_LINK ../${VIDMORPH_INSTALL_DIR}/${program} ${link_dir}/${program} SYMBOLIC)
  install(FILES ${link_dir}/${program} DESTINATION bin)
endforeach()

set(data ${PROJECT_SOURCE_DIR}/data)
install(FILES ${data}/vidmorph.desktop DESTINATION share/applications)
install(FILES ${data}/vidmorph.svg DESTINATION share/icons/hicolor/scalable/apps)
configure_file(${data}/${VIDMORPH_APPSTREAM_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/data/${VIDMORPH_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${VIDMORPH_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${data}/screenshots/main-window.png DESTINATION share/vidmorph/screenshots)

# Man pages, compressed as Debian keeps them.
find_program(VIDMORPH_GZIP gzip REQUIRED)
set(man_pages)
foreach(page vidmorph vidmorph-cli)
  configure_file(${data}/man/${page}.1 ${CMAKE_BINARY_DIR}/data/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/data/man/${page}.1.gz
    COMMAND ${VIDMORPH_GZIP} -9nkf ${CMAKE_BINARY_DIR}/data/man/${page}.1
    DEPENDS ${CMAKE_BINARY_DIR}/data/man/${page}.1
    VERBATIM)
  list(APPEND man_pages ${CMAKE_BINARY_DIR}/data/man/${page}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION share/man/man1)

# The Debian package: `make package` (cpack -G DEB) in the build folder.
# Its dependencies are the packages of the libraries the program links
# (dpkg-shlibdeps on the installed executables) and of those it opens at run
# time by name: the FFmpeg libraries its loader binds and Qt's platform
# plugins. Qt's translations, a CJK font and xdg-open are recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vidmorph)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vidmorph developers <vidmorph@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video converter with a Chinese interface")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "video converter with a Chinese interface
 Vidmorph converts videos for phones, players and computers: a list of
 videos, an output profile (a format preset, a device, the profile of a
 sample video or custom values), a clip range on a frame preview, and a run
 that can be paused, resumed and stopped. vidmorph-cli converts with the
 same profiles from the command line.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program folder's own library, for dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${VIDMORPH_INSTALL_DIR}/LibAV)
set(CPACK_STRIP_FILES ON)

# "package (>= version)" for the Debian package that holds `file`.
function(vidmorph_package_of file out)
  set(${out} "" PARENT_SCOPE)
  execute_process(COMMAND dpkg-query -S ${file} OUTPUT_VARIABLE owner RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    return()
  endif()
  string(REGEX REPLACE "^([^:,]+).*" "\\1" package "${owner}")
  string(STRIP "${package}" package)
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${package} OUTPUT_VARIABLE version ERROR_QUIET)
  # The upstream part of the version, without the Debian revision.
  string(REGEX REPLACE "-[^-]*$" "" upstream "${version}")
  if(upstream)
    set(${out} "${package} (>= ${upstream})" PARENT_SCOPE)
  else()
    set(${out} "${package}" PARENT_SCOPE)
  endif()
endfunction()

set(runtime_depends)
find_program(VIDMORPH_DPKG_QUERY dpkg-query)
if(VIDMORPH_DPKG_QUERY)
  # The loader opens lib<name>.so.<major>, the major taken from the headers.
  foreach(lib avcodec avformat avutil swscale swresample avfilter)
    string(REGEX MATCH "^[0-9]+" major "${FFMPEG_lib${lib}_VERSION}")
    find_file(file_${lib} lib${lib}.so.${major} PATHS ${FFMPEG_lib${lib}_LIBDIR} NO_DEFAULT_PATH)
    if(NOT file_${lib})
      find_file(file_${lib} lib${lib}.so.${major} PATH_SUFFIXES ${CMAKE_LIBRARY_ARCHITECTURE})
    endif()
    if(file_${lib})
      vidmorph_package_of(${file_${lib}} dep)
      if(dep)
        list(APPEND runtime_depends "${dep}")
      endif()
    endif()
  endforeach()
  # Qt opens its platform plugins (xcb, wayland, offscreen) by file.
  find_package(Qt6 REQUIRED COMPONENTS Core)
  set(qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
  file(GLOB qt_xcb "${qt_plugins}/platforms/libqxcb.so")
  if(qt_xcb)
    vidmorph_package_of(${qt_xcb} dep)
    if(dep)
      list(APPEND runtime_depends "${dep}")
    endif()
  endif()
endif()
list(JOIN runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk | fonts-wqy-microhei, xdg-utils")
message(STATUS "Vidmorph package: run-time dependencies ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
include(CPack)
