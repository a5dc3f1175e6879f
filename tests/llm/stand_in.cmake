# The llama-server stand-in, shared by the model-service tests and benchmarks.
if(NOT TARGET llama_server_stand_in)
  pkg_check_modules(STAND_IN_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(llama_server_stand_in ${CMAKE_CURRENT_LIST_DIR}/llama_server_stand_in.cpp)
  target_compile_options(llama_server_stand_in PRIVATE ${LANJUAN_WARNINGS})
  target_link_libraries(llama_server_stand_in PRIVATE PkgConfig::STAND_IN_HTTPLIB nlohmann_json::nlohmann_json
    Threads::Threads)
endif()
