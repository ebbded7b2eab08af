# The version unit and its build stamp. The stamp (build date and short git
# revision) is regenerated on every build, but the file is only rewritten when
# its content changes, so an unchanged tree does not relink.
set(LORVEX_STAMP_FILE ${CMAKE_BINARY_DIR}/generated/build_stamp.cpp)
add_custom_target(lorvex_build_stamp ALL
  COMMAND ${CMAKE_COMMAND} -DOUT=${LORVEX_STAMP_FILE} -DSRC=${CMAKE_CURRENT_SOURCE_DIR}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/WriteBuildStamp.cmake
  BYPRODUCTS ${LORVEX_STAMP_FILE}
  COMMENT "Recording the build stamp")
file(GLOB version_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/version/*.cpp)
add_library(lorvex_version STATIC ${version_srcs} ${LORVEX_STAMP_FILE})
add_dependencies(lorvex_version lorvex_build_stamp)
target_include_directories(lorvex_version PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(lorvex_version PRIVATE LORVEX_VERSION="${PROJECT_VERSION}")
target_link_libraries(lorvex_version PUBLIC lorvex_text)
