# The fontio module's portable logic and the built-in terminal font.
target_sources(ko_py PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BuiltinFont.cpp)
