# The download program's dialogs that stand on their own: the folder chooser with its
# list controls, and the settings dialog with the desktop shortcut it switches.
file(GLOB DOWNLOADER_DIALOGS_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/chooser/*.cc ${CMAKE_CURRENT_LIST_DIR}/chooser/*.h
     ${CMAKE_CURRENT_LIST_DIR}/config/*.cc ${CMAKE_CURRENT_LIST_DIR}/config/*.h)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_library(downloader_dialogs STATIC ${DOWNLOADER_DIALOGS_SOURCES})
set_target_properties(downloader_dialogs PROPERTIES AUTOMOC ON)
target_include_directories(downloader_dialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(downloader_dialogs PUBLIC skin Qt6::Widgets foundation platform)
