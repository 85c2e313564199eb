# What the window module needs beside the program on Windows: the Qt DLLs, the platform and style
# plugins, Qt's Polish texts, qt.conf (which points Qt at this directory wherever it is installed)
# and the MinGW runtime DLLs that Qt and the module are linked against. The executable itself needs
# none of them. They are copied beside the executable in the build (so that the build directory is
# a working installation, as on Linux) and installed with it (scripts/package-windows).

set(kvx_qt_bin ${KVX_WINDOWS_QT}/bin)
set(kvx_qt_plugins ${KVX_WINDOWS_QT}/plugins)
set(kvx_runtime_dlls ${kvx_qt_bin}/Qt6Core.dll ${kvx_qt_bin}/Qt6Gui.dll ${kvx_qt_bin}/Qt6Widgets.dll)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know ${dll}")
  endif()
  list(APPEND kvx_runtime_dlls ${path})
endforeach()
# offscreen: the window mode without a desktop (tests, a service session).
set(kvx_platform_plugins ${kvx_qt_plugins}/platforms/qwindows.dll
  ${kvx_qt_plugins}/platforms/qoffscreen.dll)
set(kvx_style_plugins ${kvx_qt_plugins}/styles/qwindowsvistastyle.dll)
set(kvx_translations ${KVX_WINDOWS_QT}/translations/qtbase_pl.qm)
set(kvx_qt_conf ${CMAKE_CURRENT_LIST_DIR}/qt.conf)

set(kvx_out ${CMAKE_BINARY_DIR})
set(kvx_runtime_files ${kvx_runtime_dlls} ${kvx_qt_conf} ${kvx_platform_plugins} ${kvx_style_plugins}
  ${kvx_translations})
add_custom_command(OUTPUT ${kvx_out}/kvx_windows_runtime.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kvx_out}/platforms ${kvx_out}/styles
    ${kvx_out}/translations
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kvx_runtime_dlls} ${kvx_qt_conf} ${kvx_out}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kvx_platform_plugins} ${kvx_out}/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kvx_style_plugins} ${kvx_out}/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${kvx_translations} ${kvx_out}/translations
  COMMAND ${CMAKE_COMMAND} -E touch ${kvx_out}/kvx_windows_runtime.stamp
  DEPENDS ${kvx_runtime_files}
  COMMENT "Qt's files beside the program"
  VERBATIM)
add_custom_target(kvx_windows_runtime DEPENDS ${kvx_out}/kvx_windows_runtime.stamp)
add_dependencies(${KVX_WINDOW_MODULE} kvx_windows_runtime)

install(TARGETS TervoKVXExporter RUNTIME DESTINATION .)
install(TARGETS ${KVX_WINDOW_MODULE} LIBRARY DESTINATION .)
install(FILES ${kvx_runtime_dlls} ${kvx_qt_conf} DESTINATION .)
install(FILES ${kvx_platform_plugins} DESTINATION platforms)
install(FILES ${kvx_style_plugins} DESTINATION styles)
install(FILES ${kvx_translations} DESTINATION translations)
install(DIRECTORY DESTINATION Dane)

# For scripts/package-windows: the version in the release's name.
file(WRITE ${CMAKE_BINARY_DIR}/kvx_file_version.txt ${KVX_FILE_VERSION})
