# The window half of the class library: forms and their resources, controls, dialogs, the
# localizer, and one backend: Win32 in the Windows builds, headless in the native one.

# The embedded-resource table stands on its own; every program and test links it.
target_sources(kit_classlib PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gui/Resources.cpp)

# The windows stand on the core's component classes: until the core implements them, the
# library is built without its window half.
file(GLOB kit_classlib_core_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core/*.cpp)
set(kit_classlib_has_components ${KIT_GUI_FORCE})
foreach(f ${kit_classlib_core_sources})
  file(STRINGS ${f} hit REGEX "TComponent::TComponent")
  if(hit)
    set(kit_classlib_has_components TRUE)
  endif()
endforeach()
if(NOT kit_classlib_has_components)
  message(STATUS "classlib: no TComponent in the core yet; window half left out")
  return()
endif()

file(GLOB kit_classlib_gui CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/gui/*.cpp)
list(REMOVE_ITEM kit_classlib_gui ${CMAKE_CURRENT_LIST_DIR}/gui/Resources.cpp)
if(KIT_WINDOWS AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/win32/Backend.cpp)
  file(GLOB kit_classlib_backend CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/win32/*.cpp)
  target_link_libraries(kit_classlib PUBLIC user32 gdi32 comctl32 comdlg32)
else()
  file(GLOB kit_classlib_backend CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/headless/*.cpp)
endif()
target_sources(kit_classlib PRIVATE ${kit_classlib_gui} ${kit_classlib_backend})
