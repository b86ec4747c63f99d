# portfolio_add_core(NAME ROOT): the whole system, every source under
# ROOT/src but main.cpp, as one static library with the pages and
# stylesheets of ROOT/src/website/assets embedded. The caller has found
# SQLite3, OpenSSL, fmt, Boost and Threads.
function(portfolio_add_core name root)
  file(GLOB assets CONFIGURE_DEPENDS ${root}/src/website/assets/*)
  set(generated ${CMAKE_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${generated}/website/embedded_assets.cpp ${generated}/website/embedded_assets.h
    COMMAND ${CMAKE_COMMAND} -DOUT_DIR=${generated}/website -DASSET_DIR=${root}/src/website/assets
            -P ${root}/cmake/embed_assets.cmake
    DEPENDS ${assets} ${root}/cmake/embed_assets.cmake
    COMMENT "Embedding web assets")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/src/*.cpp)
  list(REMOVE_ITEM sources ${root}/src/main.cpp)
  add_library(${name} STATIC ${sources} ${generated}/website/embedded_assets.cpp)
  target_include_directories(${name} PUBLIC ${root}/src ${generated})
  target_compile_definitions(${name} PUBLIC BOOST_ASIO_NO_DEPRECATED)
  target_link_libraries(${name} PUBLIC SQLite::SQLite3 OpenSSL::SSL OpenSSL::Crypto fmt::fmt Boost::headers
                                       Threads::Threads)
endfunction()
