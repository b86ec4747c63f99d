# portfolio_add_core(NAME ROOT [PUBLIC_OPTIONS ...] [PRIVATE_OPTIONS ...]):
# the whole system, every source under ROOT/src but main.cpp, as one static
# library per folder, each linked only to the folders it may use:
#
#   NAME_platform   src/platform     the standard and system libraries
#   NAME_domain     src/domain, src/model   platform
#   NAME_database   src/database     domain, platform
#   NAME_service    src/service      database, domain, platform
#   NAME_api        src/api          service, domain, platform
#   NAME_middleware src/middleware   platform
#   NAME_website    src/website      service, middleware, domain, platform
#                   (with the pages and stylesheets of src/website/assets)
#   NAME_app        src/app          all of the above
#
# NAME itself is an interface library over all of them. PUBLIC_OPTIONS
# reach every library and its users, PRIVATE_OPTIONS the libraries' own
# sources only. NAME_LAYERS in the caller's scope lists the folder
# libraries, for the check that no folder reaches past its arrows. The
# caller has found SQLite3, OpenSSL, fmt, Boost and Threads.
function(portfolio_add_core name root)
  cmake_parse_arguments(PARSE_ARGV 2 core "" "" "PUBLIC_OPTIONS;PRIVATE_OPTIONS")
  set(generated ${CMAKE_BINARY_DIR}/generated)
  file(GLOB assets CONFIGURE_DEPENDS ${root}/src/website/assets/*)
  add_custom_command(
    OUTPUT ${generated}/website/embedded_assets.cpp ${generated}/website/embedded_assets.h
    COMMAND ${CMAKE_COMMAND} -DOUT_DIR=${generated}/website -DASSET_DIR=${root}/src/website/assets
            -P ${root}/cmake/embed_assets.cmake
    DEPENDS ${assets} ${root}/cmake/embed_assets.cmake
    COMMENT "Embedding web assets")

  # folder libraries in dependency order: name, source folders, what it uses
  set(layers platform domain database service api middleware website app)
  set(platform_dirs platform)
  set(platform_uses OpenSSL::SSL OpenSSL::Crypto fmt::fmt Boost::headers Threads::Threads)
  set(domain_dirs domain model)
  set(domain_uses platform)
  set(database_dirs database)
  set(database_uses domain platform SQLite::SQLite3)
  set(service_dirs service)
  set(service_uses database domain platform)
  set(api_dirs api)
  set(api_uses service domain platform)
  set(middleware_dirs middleware)
  set(middleware_uses platform)
  set(website_dirs website)
  set(website_uses service middleware domain platform)
  set(app_dirs app)
  set(app_uses api website service middleware database domain platform)

  set(targets)
  foreach(layer ${layers})
    set(sources)
    foreach(dir ${${layer}_dirs})
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/src/${dir}/*.cpp)
      list(APPEND sources ${found})
    endforeach()
    if(layer STREQUAL "website")
      list(APPEND sources ${generated}/website/embedded_assets.cpp)
    endif()
    set(target ${name}_${layer})
    # A folder without sources yet still gets its library, so that the
    # arrows stay the same while files move in.
    if(NOT sources)
      set(sources ${root}/cmake/empty.cpp)
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${root}/src ${generated})
    target_compile_definitions(${target} PUBLIC BOOST_ASIO_NO_DEPRECATED)
    target_compile_options(${target} PUBLIC ${core_PUBLIC_OPTIONS} PRIVATE ${core_PRIVATE_OPTIONS})
    set(uses)
    foreach(use ${${layer}_uses})
      if(use IN_LIST layers)
        list(APPEND uses ${name}_${use})
      else()
        list(APPEND uses ${use})
      endif()
    endforeach()
    target_link_libraries(${target} PUBLIC ${uses})
    list(APPEND targets ${target})
  endforeach()

  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${targets})
  set(${name}_LAYERS ${targets} PARENT_SCOPE)
endfunction()
