# Printing and print set-up: the page drawn on images and PDF files, the print and preview
# commands, and the persistence of the print set-up.
zantrel_add_test(operations_print_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PrintPageTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PrintCommandsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PrintSettingsTest.cpp
  LIBS zantrel_view_test_support)
