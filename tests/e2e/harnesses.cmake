# The programs the e2e scripts may start instead of the app (every *_harness.cpp here), shared by
# the e2e runs and the benchmarks that drive the app through them.
if(NOT TARGET shell_probe_harness)
  pkg_check_modules(HARNESS_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  file(GLOB E2E_HARNESSES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_harness.cpp)
  foreach(source ${E2E_HARNESSES})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE ${LANJUAN_WARNINGS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE lanjuan_gtk PkgConfig::HARNESS_HTTPLIB)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endforeach()
endif()
