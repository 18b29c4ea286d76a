# The product's sources, in one list for the program, the tests and the fuzz targets.
# Paths are relative to the top of the repository. The process entry (lifecycle/entry.cpp)
# is not among them, so that tests can run the whole program in-process.
set(NUVA_PORTABLE_SOURCES
  core/cp437.cpp
  core/failure_kinds.cpp
  core/numbers.cpp
  core/state.cpp
  datafiles/error_handlers.cpp
  datafiles/settings.cpp
  display/console.cpp
  display/dialog_map.cpp
  display/error_report.cpp
  display/palette.cpp
  display/screens.cpp
  editing/action_boxes.cpp
  editing/choice_fields.cpp
  editing/clicks.cpp
  editing/events.cpp
  editing/focus_cycle.cpp
  editing/key_readers.cpp
  help/help_text.cpp
  help/help_viewer.cpp
  lifecycle/main.cpp
  platform/files.cpp
  platform/key_decoder.cpp
)
set(NUVA_POSIX_SOURCES
  platform/posix/drives.cpp
  platform/posix/files.cpp
  platform/posix/io.cpp
  platform/posix/pending_file.cpp
  platform/posix/process.cpp
  platform/posix/terminal.cpp
  platform/posix/terminal_environment.cpp
  platform/posix/terminal_glyphs.cpp
  platform/posix/terminal_output.cpp
  platform/posix/terminal_restore.cpp
)
set(NUVA_WINDOWS_SOURCES
  platform/windows/console.cpp
  platform/windows/console_keys.cpp
  platform/windows/drives.cpp
  platform/windows/files.cpp
  platform/windows/process.cpp
  platform/windows/win32.cpp
)
if(WIN32)
  set(NUVA_PRODUCT_SOURCES ${NUVA_PORTABLE_SOURCES} ${NUVA_WINDOWS_SOURCES})
else()
  set(NUVA_PRODUCT_SOURCES ${NUVA_PORTABLE_SOURCES} ${NUVA_POSIX_SOURCES})
endif()

# The memory console and the helpers that tests and fuzz targets share.
set(NUVA_TEST_SUPPORT_SOURCES
  tests/support/memory_backend.cpp
)
