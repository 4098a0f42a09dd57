# What `cmake --install` puts where, and the packages CPack makes of it: a .deb of the linux
# program, a zip of the exe.
set(CPACK_PACKAGE_NAME soundglass)
set(CPACK_PACKAGE_VENDOR "Soundglass developers")
set(CPACK_PACKAGE_CONTACT "Soundglass developers <soundglass@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live display of the sound the computer is playing")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION "Soundglass listens to the playback mix and shows it live in one small
window: two level meters, a two-trace waveform, three rows of ten band
meters with peak hold and a line spectrum. It records through a PulseAudio
server, or PipeWire's PulseAudio server, and only for itself: the server's
default source is never changed.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  install(TARGETS soundglass RUNTIME DESTINATION .)
  install(FILES LICENSE README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME soundglass-${PROJECT_VERSION}-win32)
else()
  include(GNUInstallDirs)
  set(app_id org.soundglass.Soundglass)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/soundglass)
  install(TARGETS soundglass RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A packaged program is stripped as Debian strips one: the compilers' notes go as well.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/soundglass\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
  install(FILES packaging/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(packaging/${app_id}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${app_id}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES packaging/icons/soundglass-${size}.png RENAME soundglass.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES packaging/icons/soundglass.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  # Debian wants the changelog and manual page compressed, reproducibly (no name, no time).
  set(compressed ${CMAKE_BINARY_DIR}/changelog.gz ${CMAKE_BINARY_DIR}/soundglass.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/soundglass.1 > ${CMAKE_BINARY_DIR}/soundglass.1.gz
    DEPENDS packaging/changelog packaging/soundglass.1)
  add_custom_target(package_docs ALL DEPENDS ${compressed})
  install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz packaging/README DESTINATION ${doc_dir})
  install(FILES ${CMAKE_BINARY_DIR}/soundglass.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries come from dpkg-shlibdeps; the font is what the dialog's layout is measured in,
  # and Wine's Tahoma, where installed, what it is drawn in, as the classic dialog shows it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, qt6-wayland, fonts-wine")
endif()
include(CPack)
